/*
 * Backs the shared test helpers declared in the header. ScriptedPresenter records each message,
 * runs one queued action and returns one queued answer. TempProgramDir and TFileSizeLimit each
 * change process-wide state (the program path, the file-size limit and SIGXFSZ handling) for the
 * length of their own lifetime. PresentingObserver sends the driver's overwrite questions and
 * failure notices through a presenter, each on a later turn of the driver's event loop, and then
 * hands the result back to the driver.
 */
#include "support/TestSupport.h"

#include "conversion/OutputPlanner.h"
#include "gui/MainWindow.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>

#include "settings/SettingsStore.h"


QStringList ScriptedPresenter::Texts() const
{
    QStringList texts;
    for (const Shown& m : Messages) texts << m.Text;
    return texts;
}

// The message is recorded before any action runs. Actions and answers are taken from separate
// queues, one of each per message. For example, after two Answer calls, a third message gets
// DefaultAnswer.
TAnswer ScriptedPresenter::Show(const TMessage& message)
{
    Messages.push_back(message);
    if (!actions_.empty()) {
        auto action = std::move(actions_.front());
        actions_.pop_front();
        action();
    }
    if (!answers_.empty()) {
        const TAnswer r = answers_.front();
        answers_.pop_front();
        return r;
    }
    return DefaultAnswer(message);
}

// The old path is taken in the initializer, before it is replaced, so the destructor can restore
// it.
TempProgramDir::TempProgramDir(bool withMessageTable) : previous_(ProgramFilePath())
{
    SetProgramFilePath(Exe());
    if (withMessageTable)
        QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), File(QStringLiteral("quillmere.dat")));
}

TempProgramDir::~TempProgramDir() { SetProgramFilePath(previous_); }

QString SourceDir() { return QString::fromLocal8Bit(qgetenv("QUILLMERE_SOURCE_DIR")); }
QString BinDir() { return QString::fromLocal8Bit(qgetenv("QUILLMERE_BIN_DIR")); }

QString FixturePath(const QString& name)
{
    return BinDir() + QStringLiteral("/../tests/fixtures/media/") + name;
}

// The old limit is saved first so the destructor can put it back. Ignoring SIGXFSZ makes an
// oversized write fail with EFBIG instead of killing the process. Only the soft limit changes; the
// hard limit is kept.
TFileSizeLimit::TFileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TFileSizeLimit::~TFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
}

// Each pass runs a fresh loop for at most 10 ms. The condition is checked once more after the
// deadline, so the result shows the final state.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// qFatal ends the test run when the file cannot be opened or the write is short.
void WriteFile(const QString& path, const QByteArray& data, bool executable)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    if (executable) f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray FileHash(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

// Only Failed or Halted outcomes that carry a Failure give texts.
QStringList ToldTexts(const TSourceResult& result)
{
    QStringList texts;
    const bool failed = result.Outcome == TSourceResult::TOutcome::Failed || result.Outcome == TSourceResult::TOutcome::Halted;
    if (failed && result.Failure)
        for (const TMessage& message : FailureMessages(*result.Failure)) texts << message.Text;
    return texts;
}

// The queued invoke runs the question on the driver's thread, after this call returns. The lambda
// captures this, so the observer must outlive it. A YesToAll answer must be confirmed; any reply
// other than Yes to the confirmation turns it into No.
void PresentingObserver::OverwriteAsked(const TOverwriteQuestion& question)
{
    QMetaObject::invokeMethod(
        Driver,
        [this, question] {
            TOverwriteAnswer answer = OverwriteAnswerFor(Presenter->Show(OverwriteQuestion(question.Mp3Path)));
            if (answer == TOverwriteAnswer::YesToAll && Presenter->Show(OverwriteAllConfirmation()) != TAnswer::Yes)
                answer = TOverwriteAnswer::No;
            Driver->AnswerOverwrite(question.Id, answer);
        },
        Qt::QueuedConnection);
}

// Every message of the failure is shown in order, and only then is the failure acknowledged.
void PresentingObserver::FailureReported(const TFailureNotice& notice)
{
    QMetaObject::invokeMethod(
        Driver,
        [this, notice] {
            for (const TMessage& message : FailureMessages(notice.Failure)) Presenter->Show(message);
            Driver->AcknowledgeFailure(notice.Id);
        },
        Qt::QueuedConnection);
}

void PresentingObserver::BatchEnded(const TBatchSummary& summary)
{
    // The base class records the summary first, so Summaries also holds batches that were stopped.
    RecordingObserver::BatchEnded(summary);
    // As the window: a batch the user stopped tells no end.
    if (!summary.Stopped) TellEndOfBatch(*Presenter, summary);
}
