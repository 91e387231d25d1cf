#pragma once
// Reads the encoder's console output: its lines, its completion percentage (at
// most one reading a second while it runs, and always the one at 100%) and its
// last words.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "core/Clock.h"

class TEncoderOutputParser {
public:
    // The encoder's completion percentage, 1..100.
    std::function<void(int percentage)> OnPercentage;

    // Run state; Reset starts a new encoder run.
    QByteArray HeldBackText;  // incomplete last line of earlier chunks
    bool HeaderSeen = false;
    TClock::time_point LastProgressTime{};
    void Reset();

    // The runner's handler for both streams; runs on the user-interface thread
    // and never throws.
    void ParseEncoderOutput(const char* buffer, quint32 count, bool processEnded) noexcept;

    // The last non-blank line the encoder wrote in this run, terminal escapes
    // removed, and of a status line the message written after its columns;
    // the held-back text counts once it is not blank.
    QString LastOutputLine() const;

    // 1-based column where the percentage field of a progress line starts; 0
    // until the first progress line this parser reads fixes it for good.
    int PercentColumn() const { return percentColumn_; }

private:
    bool HandleLine(const QString& line, bool processEnded);

    QByteArray lastLine_;
    int percentColumn_ = 0;
};
