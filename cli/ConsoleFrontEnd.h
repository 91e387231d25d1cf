#pragma once
// The pieces of the command-line program: result lines, answers to the
// overwrite question from the command line (or the user at the terminal), and
// a progress line on standard error.

#include <QString>
#include <QStringList>
#include <functional>

#include "core/MessageDialog.h"
#include "conversion/BatchProgress.h"
#include "conversion/ConversionObserver.h"

enum class TOverwritePolicy { Ask, Yes, No };

// Messages the engine shows go nowhere on their own: what concerns a source
// reaches its result line through the observer. The presenter keeps the texts
// for the files that never became sources, and answers with the default button.
class TConsolePresenter final : public IMessagePresenter {
public:
    TAnswer Show(const TMessage& message) override;
    // The texts shown since the last call.
    QStringList TakeMessages();

private:
    QStringList messages_;
};

// One line per source on standard output (its MP3, or the source and what went
// wrong), a progress line on standard error at a terminal, and the overwrite
// question answered from the command line or at the terminal.
class TConsoleObserver final : public TConversionObserver {
public:
    TConsoleObserver(TOverwritePolicy overwrite, bool showProgress);

    void CurrentSourceChanged(const QString& path) override;
    void ProgressChanged(int perMille) override;
    void RemainingTimeChanged(const QString& text) override;
    void SourceEnded(int index, const TSourceResult& result) override;
    void BatchEnded(const TBatchSummary& summary) override;
    std::optional<TOverwriteAnswer> AskOverwrite(const QString& mp3Path) override;
    std::optional<bool> ConfirmOverwriteAll() override { return true; }   // "all" was the answer at the terminal

    // Readable when an interrupt has come: the overwrite question stops waiting.
    int InterruptFd = -1;
    // A source failed, was skipped or the batch halted.
    bool AnyFailed() const { return anyFailed_; }
    // Called once the batch is over.
    std::function<void(const TBatchSummary&)> OnBatchEnded;
    // Clears the progress line so other output starts at the left margin.
    void ClearProgress();

private:
    void Draw();
    TOverwritePolicy overwrite_;
    bool showProgress_;
    bool drawn_ = false;
    bool anyFailed_ = false;
    int perMille_ = 0;
    QString remaining_, file_;
};

// One line of text for the terminal: Windows line breaks become blanks, any
// other control character is escaped (see EscapeControls).
QString OneLine(const QString& text);

// A path as it can stand on a terminal line: a line feed shows as \n, any
// other control character as \xNN, so that a name neither starts a result line
// of its own nor sends the terminal a command. Any other text stays as it is.
QString EscapeControls(const QString& text);
