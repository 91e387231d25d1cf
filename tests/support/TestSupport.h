#pragma once
// Shared test helpers: a scripted message presenter and a temporary program folder.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <deque>
#include <functional>
#include <sys/resource.h>

#include "conversion/ConversionObserver.h"
#include "conversion/Driver.h"
#include "core/MessageDialog.h"

// Tables of scripted answers.
Q_DECLARE_METATYPE(QList<TAnswer>)

// Records every message and answers from a script; an empty script answers
// with the default button (what Enter would do).
class ScriptedPresenter final : public IMessagePresenter {
public:
    using Shown = TMessage;

    void Answer(TAnswer answer) { answers_.push_back(answer); }
    // Runs while the question is open (for example a batch ending meanwhile).
    void OnNextMessage(std::function<void()> action) { actions_.push_back(std::move(action)); }
    QList<Shown> Messages;
    QStringList Texts() const;

    TAnswer Show(const TMessage& message) override;

private:
    std::deque<TAnswer> answers_;
    std::deque<std::function<void()>> actions_;
};

// A temporary folder that stands in for the program's folder: the settings,
// message-table and list files go there. Restores the real program path on exit.
class TempProgramDir {
public:
    explicit TempProgramDir(bool withMessageTable = true);
    ~TempProgramDir();
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }
    QString Exe() const { return File(QStringLiteral("quillmere")); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Files of this process and its children cannot grow past the limit, as on a
// disk that is nearly full: a write beyond it fails with EFBIG.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// Runs the event loop, which (unlike processEvents) goes idle between events, so
// that what waits for the loop to block (the options dialog's preview) runs, until
// the condition holds or the time is up.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// A file's bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);
// Replaces the file with the bytes; a test cannot go on when that fails.
void WriteFile(const QString& path, const QByteArray& data, bool executable = false);
// SHA-1 of a file's bytes; empty when it cannot be read.
QByteArray FileHash(const QString& path);

// Folder of the generated media fixtures (tests/fixtures/media in the build tree).
QString FixturePath(const QString& name);
QString SourceDir();
QString BinDir();

// Records what the engine shows and how each source ended; the overwrite
// question goes to the message presenter, as in the window.
class RecordingObserver : public TConversionObserver {
public:
    void CurrentSourceChanged(const QString& path) override
    {
        FileName = path;
        FileNames << path;
    }
    void SourceProgressChanged(int index, TSourceStage stage, int) override
    {
        if (stage == TSourceStage::Extracting && !Extracted.contains(index)) Extracted << index;
    }
    void ProgressChanged(int perMille) override
    {
        PerMille = perMille;
        PerMilles << perMille;
    }
    void RemainingTimeChanged(const QString& text) override { Remaining = text; }
    void SourceEnded(int index, const TSourceResult& result) override { Results.push_back({index, result}); }
    void BatchEnded(const TBatchSummary& summary) override { Summaries.push_back(summary); }

    QString FileName, Remaining;
    QStringList FileNames;   // every text the current-file strip showed
    QList<int> Extracted;    // the sources whose extraction began
    int PerMille = 0;
    QList<int> PerMilles;
    QList<QPair<int, TSourceResult>> Results;
    QList<TBatchSummary> Summaries;
};

// What a front end tells the user of a source that failed, in order: the texts
// of its failure's messages; nothing for any other outcome.
QStringList ToldTexts(const TSourceResult& result);

// A front end as the window is one, for a converter driven without a window:
// it asks the overwrite question and tells each failure through the presenter,
// each from a turn of its own, then hands the answer back; it tells how the
// batch ended at once.
class PresentingObserver : public RecordingObserver {
public:
    void Attach(TConversionDriver& driver, IMessagePresenter& presenter)
    {
        Driver = &driver;
        Presenter = &presenter;
    }
    void OverwriteAsked(const TOverwriteQuestion& question) override;
    void FailureReported(const TFailureNotice& notice) override;
    void BatchEnded(const TBatchSummary& summary) override;

    TConversionDriver* Driver = nullptr;
    IMessagePresenter* Presenter = nullptr;
};
