#pragma once
// Reads the encoder's console output and turns its completion percentage into
// the batch progress and the remaining time.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class IProgressView;
class TRedirector;
struct TRunState;

// 1-based column where the percentage field of a progress line starts; 0 until
// the first progress line of the program's run fixes it for good.
extern int PercentColumn;

class TEncoderOutputParser {
public:
    TEncoderOutputParser(TRunState& state, IProgressView& view);

    // Run state; Reset starts a new encoder run.
    QByteArray HeldBackText;  // incomplete last line of earlier chunks
    bool HeaderSeen = false;
    double LastProgressTime = 0;  // days
    void Reset();

    // The runner's handler for both streams; runs on the user-interface thread
    // and never throws.
    void ParseEncoderOutput(TRedirector& sender, const char* buffer, quint32 count);
    void ParseEncoderOutput(const char* buffer, quint32 count, bool processEnded) noexcept;

    // The last non-blank line the encoder wrote in this run, terminal escapes
    // removed, and of a status line the message written after its columns;
    // the held-back text counts once it is not blank.
    QString LastOutputLine() const;

private:
    bool HandleLine(const QString& line, bool processEnded);
    void ShowPercentage(int percentage, double now);

    TRunState& state_;
    IProgressView& view_;
    QByteArray lastLine_;
};
