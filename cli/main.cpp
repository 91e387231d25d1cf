// quillmere-batch: the conversion without a window, with the window's files and settings.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstring>
#include <sys/signalfd.h>
#include <cstdio>
#include <fcntl.h>
#include <gst/gst.h>

#include "extract/GstSupport.h"
#include <unistd.h>

#include "cli/ConsoleFrontEnd.h"
#include "conversion/Converter.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"

namespace {

// Ctrl+C, SIGTERM, a closed terminal (SIGHUP) and SIGQUIT stop the batch as
// "&Stop" would, and clean up after it. They are blocked in every thread (so
// none of GStreamer's or the encoder's watcher takes one) and read from a
// signalfd by the event loop. Started under nohup, SIGHUP stays ignored.
sigset_t BlockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction inherited {};
        if (signo == SIGHUP && sigaction(signo, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signo);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// The stop signal waiting in the descriptor, or 0.
int TakeStopSignal(int fd)
{
    signalfd_siginfo info {};
    return ::read(fd, &info, sizeof info) == ssize_t(sizeof info) ? int(info.ssi_signo) : 0;
}

void Out(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void Err(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

enum ExitStatus { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

} // namespace

// The engine's warnings are for developers; the user reads the result lines.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg || qEnvironmentVariableIsSet("QUILLMERE_DEBUG"))
        std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

int main(int argc, char** argv)
{
    // Before any thread exists, so that every thread inherits the mask.
    const sigset_t stopSignals = BlockStopSignals();
    qInstallMessageHandler(QuietMessages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts the sound track of video and audio files to MP3 with the settings of Quillmere."));
    const QCommandLineOption outputDir(QStringLiteral("output-dir"), QStringLiteral("Write the MP3 files to <dir>."),
                                       QStringLiteral("dir"));
    const QCommandLineOption overwrite(QStringLiteral("overwrite"),
                                       QStringLiteral("Existing MP3 files: ask, yes or no (default: ask at a "
                                                      "terminal, otherwise no)."),
                                       QStringLiteral("ask|yes|no"));
    const QCommandLineOption noTags(QStringLiteral("no-tags"), QStringLiteral("Do not copy the tags of the sources into the MP3 files."));
    const QCommandLineOption jobs(QStringList{QStringLiteral("j"), QStringLiteral("jobs")},
                                  QStringLiteral("Convert <n> files at once (default: the setting; 0: one per processor core)."),
                                  QStringLiteral("n"));
    parser.addOption(outputDir);
    parser.addOption(jobs);
    parser.addOption(overwrite);
    parser.addOption(noTags);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Source files to convert; a folder gives every file under it of the "
                                                "types the window's open dialog offers."),
                                 QStringLiteral("FILE..."));
    if (!parser.parse(QCoreApplication::arguments())) {
        Err(parser.errorText());
        Err(QStringLiteral("Try '%1 --help'.").arg(QCoreApplication::applicationName()));
        return ExitUsage;
    }
    if (parser.isSet(help)) {
        Out(parser.helpText().trimmed());
        return ExitOk;
    }
    if (parser.isSet(version)) {
        Out(QStringLiteral("quillmere-batch 1.1"));
        return ExitOk;
    }

    TOverwritePolicy policy = isatty(STDIN_FILENO) ? TOverwritePolicy::Ask : TOverwritePolicy::No;
    if (parser.isSet(overwrite)) {
        const QString v = parser.value(overwrite);
        if (v == QLatin1String("ask")) policy = TOverwritePolicy::Ask;
        else if (v == QLatin1String("yes")) policy = TOverwritePolicy::Yes;
        else if (v == QLatin1String("no")) policy = TOverwritePolicy::No;
        else {
            Err(QStringLiteral("--overwrite takes ask, yes or no, not \"%1\".").arg(v));
            return ExitUsage;
        }
    }
    int jobCount = -1;
    if (parser.isSet(jobs)) {
        bool ok = false;
        jobCount = parser.value(jobs).toInt(&ok);
        if (!ok || jobCount < 0) {
            Err(QStringLiteral("--jobs takes a number of files, 0 for one per processor core, not \"%1\".").arg(parser.value(jobs)));
            return ExitUsage;
        }
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        Err(QStringLiteral("No source files given. Try '%1 --help'.").arg(QCoreApplication::applicationName()));
        return ExitUsage;
    }

    // The window's own files, beside it.
    SetProgramFilePath(QCoreApplication::applicationDirPath() + QStringLiteral("/quillmere"));
    EnsureMediaFramework();
    InitSettings();
    // An installed copy makes its settings file at the first start, as the window does.
    if (InstalledLayout() || QFileInfo(SettingsFileName()).isFile()) {
        try {
            LoadSettings();
        } catch (const Exception& e) {
            Err(e.Message());
        }
    }
    const QString messageTable = MessageTableFileName();
    if (!QFileInfo::exists(messageTable)) {
        Err(QStringLiteral("Cannot find \"%1\". Please re-install Quillmere and try again.").arg(messageTable));
        return ExitFailed;
    }
    LoadMessageTables(messageTable);
    if (parser.isSet(outputDir)) {
        const QFileInfo dir(parser.value(outputDir));
        if (!dir.isDir()) {
            Err(QStringLiteral("The output folder \"%1\" does not exist.").arg(parser.value(outputDir)));
            return ExitUsage;
        }
        Settings.UseInputDir = false;
        Settings.OutDir = dir.absoluteFilePath() + QLatin1Char('/');
    }
    if (parser.isSet(noTags)) Settings.CopyTags = false;

    TConsolePresenter presenter;
    TConsoleObserver observer(policy, isatty(STDERR_FILENO));
    int status = ExitOk;
    {
        TConverter converter(observer, ProgramSettings(), presenter);
        converter.Driver.SetJobCountOverride(jobCount);

        // A folder stands for the files under it, each reported by the name it is found under.
        QStringList sources;
        for (const QString& file : files) {
            if (!QFileInfo(file).isDir()) {
                sources << file;
                continue;
            }
            const QStringList found = ExpandFolders({file});
            if (found.isEmpty()) {
                Out(QStringLiteral("%1: No files of the types Quillmere converts").arg(EscapeControls(file)));
                status = ExitFailed;
            }
            sources << found;
        }
        for (const QString& file : sources) {
            // Nothing of ours exists yet: an interrupt ends the run at once.
            const timespec now{};
            if (const int s = ::sigtimedwait(&stopSignals, nullptr, &now); s > 0) return 128 + s;
            const QString path = QFileInfo(file).absoluteFilePath();
            if (!QFileInfo(path).isFile()) {
                Out(QStringLiteral("%1: No such file").arg(EscapeControls(file)));
                status = ExitFailed;
                continue;
            }
            const int before = converter.Sources.RowCount();
            presenter.TakeMessages();
            converter.Sources.AddFiles({path});
            if (converter.Sources.RowCount() == before) {
                QStringList why = presenter.TakeMessages();
                if (why.isEmpty()) why << QStringLiteral("A WAV file is not a source.");
                Out(QStringLiteral("%1: %2").arg(EscapeControls(file), why.join(QLatin1Char(' '))));
                status = ExitFailed;
            }
        }
        if (converter.List.isEmpty()) return ExitFailed;

        // Once each: the same file refuses every source alike.
        QStringList notSaved;
        QObject::connect(&converter.Driver, &TConversionDriver::RecordNotSaved, [&](const QString& text) {
            if (notSaved.contains(text)) return;
            notSaved << text;
            observer.ClearProgress();
            Err(OneLine(text));
        });
        int exitCode = -1;
        observer.OnBatchEnded = [&](const TBatchSummary&) {
            if (exitCode < 0) exitCode = observer.AnyFailed() ? int(ExitFailed) : status;
            QCoreApplication::exit(exitCode);
        };

        const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (stopFd < 0) {
            Err(QStringLiteral("Cannot watch for signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return ExitFailed;
        }
        // An interrupt while the overwrite question waits for its answer.
        observer.InterruptFd = stopFd;
        QSocketNotifier notifier(stopFd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            const int s = TakeStopSignal(stopFd);
            if (s == 0) return;
            exitCode = 128 + s;
            observer.ClearProgress();
            if (converter.Driver.IsBusy()) converter.Driver.Stop();
            QCoreApplication::exit(exitCode);
        });

        QMetaObject::invokeMethod(&converter.Driver, [&] { converter.Driver.StartBatch(); }, Qt::QueuedConnection);
        status = QCoreApplication::exec();
    }
    // gst_deinit() would wait for the threads of a pipeline that never came down.
    if (!PipelineAbandoned()) gst_deinit();
    return status;
}
