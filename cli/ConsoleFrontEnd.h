#pragma once
// The pieces of the command-line program: messages on the terminal, answers
// to questions from the command line (or the user at the terminal), and a
// progress line on standard error.

#include <QString>
#include <QStringList>

#include "core/MessageDialog.h"
#include "core/ProgressView.h"

enum class TOverwritePolicy { Ask, Yes, No };

class TConsolePresenter final : public IMessagePresenter {
public:
    explicit TConsolePresenter(TOverwritePolicy overwrite) : overwrite_(overwrite) {}

    int MessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override;

    // Set while an interrupt stops the batch: the stop question is answered Yes.
    bool Stopping = false;
    // The error messages shown since the last call, for the source's result line.
    QStringList TakeErrors();
    // The encoder could not be found: the batch cannot go on.
    bool EncoderMissing = false;

private:
    int Ask(const QString& question, const QList<QPair<QString, int>>& answers, int fallback);
    TOverwritePolicy overwrite_;
    QStringList errors_;
};

class TConsoleProgressView final : public IProgressView {
public:
    explicit TConsoleProgressView(bool enabled) : enabled_(enabled) {}
    void SetCurrentFileName(const QString& path) override;
    int ProgressFrameWidth() const override { return 1002; }  // one step per per-mille
    void SetProgressPanel(int width, const QString& caption) override;
    void SetRemainingTime(const QString& text) override;
    // Clears the progress line so other output starts at the left margin.
    void Clear();

private:
    void Draw();
    bool enabled_;
    bool drawn_ = false;
    int perMille_ = 0;
    QString caption_, remaining_, file_;
};

// One line of text for the terminal: Windows line breaks become blanks, any
// other control character is escaped (see EscapeControls).
QString OneLine(const QString& text);

// A path as it can stand on a terminal line: a line feed shows as \n, any
// other control character as \xNN, so that a name neither starts a result line
// of its own nor sends the terminal a command. Any other text stays as it is.
QString EscapeControls(const QString& text);
