// quillmere-batch: the conversion without a window, with the window's files and settings.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gst/gst.h>

#include "extract/GstSupport.h"
#include "extract/WavWriter.h"
#include <unistd.h>

#include "app/ConsoleFrontEnd.h"
#include "app/Converter.h"
#include "app/MessageTables.h"
#include "settings/globals.h"

namespace {

// A self-pipe: OnSignal writes the signal number into the write end, and a socket notifier on the
// read end handles it later in the event loop, where the batch can be stopped.
int signalPipe[2] = {-1, -1};

// Writes the signal number as a single byte and ignores the result, so on the non-blocking pipe a
// byte that does not fit is dropped.
void OnSignal(int signo)
{
    const unsigned char s = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &s, 1);
}

// Each line is converted to the local 8-bit encoding and flushed at once, so it is seen as soon as
// it is written, whether stdout goes to a terminal or a pipe.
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

// A signal adds a fourth kind of exit status: 128 plus the signal number.
enum ExitStatus { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

} // namespace

// The engine's warnings are for developers; the user reads the result lines.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Critical and fatal messages always reach stderr; the other kinds are dropped unless
    // QUILLMERE_DEBUG is set.
    if (type == QtCriticalMsg || type == QtFatalMsg || qEnvironmentVariableIsSet("QUILLMERE_DEBUG"))
        std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

int main(int argc, char** argv)
{
    // Installed before the application object exists, so messages from its construction are
    // filtered too.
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
    parser.addOption(outputDir);
    parser.addOption(overwrite);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Source files to convert."), QStringLiteral("FILE..."));
    // With parse() the error text and a hint go to stderr here, and the exit status is 2.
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

    // By default the run asks about existing MP3 files only when stdin is a terminal that could
    // answer, and otherwise keeps them; an explicit --overwrite replaces that default, and any
    // value other than ask, yes or no is a usage error.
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
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        Err(QStringLiteral("No source files given. Try '%1 --help'.").arg(QCoreApplication::applicationName()));
        return ExitUsage;
    }

    // The window's own files, beside it.
    SetProgramFilePath(QCoreApplication::applicationDirPath() + QStringLiteral("/quillmere"));
    // The media framework comes first, then the default settings, then the settings file over them
    // when one exists; a file that fails to load is reported, and the run goes on.
    EnsureMediaFramework();
    InitSettings();
    if (QFileInfo(SettingsFileName()).isFile()) {
        try {
            LoadSettings();
        } catch (const Exception& e) {
            Err(e.Message());
        }
    }
    // The table beside the program file supplies the input file types, so without it the run ends
    // with status 1.
    const QString messageTable = ProgramSiblingFile(QStringLiteral(".dat"));
    if (!QFileInfo::exists(messageTable)) {
        Err(QStringLiteral("Cannot find \"%1\". Please re-install Quillmere and try again.").arg(messageTable));
        return ExitFailed;
    }
    LoadMessageTables(messageTable);
    // --output-dir replaces writing beside each input; the folder must already exist, and it is
    // stored absolute with a trailing slash.
    if (parser.isSet(outputDir)) {
        const QFileInfo dir(parser.value(outputDir));
        if (!dir.isDir()) {
            Err(QStringLiteral("The output folder \"%1\" does not exist.").arg(parser.value(outputDir)));
            return ExitUsage;
        }
        Settings.UseInputDir = false;
        Settings.OutDir = dir.absoluteFilePath() + QLatin1Char('/');
    }

    // The presenter is given the overwrite policy and collects the error texts that the handlers
    // below take; the view is told whether stderr is a terminal.
    TConsolePresenter presenter(policy);
    SetMessagePresenter(&presenter);
    TConsoleProgressView view(isatty(STDERR_FILENO));
    int status = ExitOk;
    {
        // The converter lives in this block, so it is destroyed before the presenter is
        // unregistered and before gst_deinit.
        TConverter converter(view);

        // Each file is made absolute and added on its own: a missing or refused file is reported
        // on stdout and sets status 1, while the rest are still converted.
        for (const QString& file : files) {
            const QString path = QFileInfo(file).absoluteFilePath();
            if (!QFileInfo(path).isFile()) {
                Out(QStringLiteral("%1: No such file").arg(file));
                status = ExitFailed;
                continue;
            }
            const int before = converter.Sources.RowCount();
            converter.Sources.AddFiles({path});
            // An unchanged row count means the file was refused; if the presenter recorded no
            // reason, the message says it is a WAV file.
            if (converter.Sources.RowCount() == before) {
                QStringList errors = presenter.TakeErrors();
                if (errors.isEmpty()) errors << QStringLiteral("A WAV file is not a source.");
                Out(QStringLiteral("%1: %2").arg(file, errors.join(QLatin1Char(' '))));
                status = ExitFailed;
            }
        }
        // Not one file was accepted, so no batch runs.
        if (converter.List.isEmpty()) return ExitFailed;

        // After each source, stdout gets its MP3 path when the encoder's last run succeeded and no
        // error was collected; otherwise it gets the source path with the errors, or "Not
        // converted.", and the status becomes 1.
        QObject::connect(&converter.Driver, &TConversionDriver::SourceEnded, [&](int index) {
            view.Clear();
            const QStringList errors = presenter.TakeErrors();
            const QString mp3 = converter.Job.LastRunSucceeded() ? converter.Job.CurrentOutputPath() : QString();
            if (errors.isEmpty() && !mp3.isEmpty()) {
                Out(mp3);
            } else {
                Out(QStringLiteral("%1: %2").arg(converter.List.at(index)->SourcePath,
                                                  errors.isEmpty() ? QStringLiteral("Not converted.") : errors.join(QLatin1Char(' '))));
                status = ExitFailed;
            }
        });
        // The first value given to exitCode wins: SIGINT (2) sets 130, and the BatchEnded that the
        // stop then emits leaves it as it is.
        int exitCode = -1;
        QObject::connect(&converter.Driver, &TConversionDriver::BatchEnded, [&](bool) {
            view.Clear();
            if (exitCode < 0) exitCode = status;
            QCoreApplication::exit(exitCode);
        });

        // Ctrl+C and SIGTERM stop the batch as "&Stop" would, and clean up after it.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return ExitFailed;
        // The handlers are installed only after pipe2 has succeeded, so OnSignal never writes to
        // -1.
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        // Each activation reads one byte, sets the exit code, marks the presenter as stopping and
        // stops a running batch as "&Stop" would, which waits for the encoder and deletes partial
        // output.
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            unsigned char s = 0;
            if (::read(signalPipe[0], &s, 1) != 1) return;
            exitCode = 128 + s;
            presenter.Stopping = true;
            view.Clear();
            // Checked first because RealButton5Click shows a "no running process" message when
            // nothing is busy.
            if (converter.Driver.IsBusy()) converter.Driver.RealButton5Click();
            QCoreApplication::exit(exitCode);
        });

        // The batch halts when the encoder cannot be started; nothing else would end it.
        QTimer halted;
        // Polled every 200 ms: a driver that is no longer busy while no exit code is set has
        // halted without ending the batch, so the current source's WAV is deleted, the collected
        // errors go to stderr and the run exits with 1.
        QObject::connect(&halted, &QTimer::timeout, [&] {
            if (!converter.Driver.IsBusy() && exitCode < 0) {
                view.Clear();
                // No later batch of this run will take the halted source's WAV up again.
                const int index = converter.Run.CurrentIndex;
                if (index >= 0 && index < converter.List.size()) DeleteOwnTemporaryWav(converter.List.at(index)->WavPath);
                for (const QString& e : presenter.TakeErrors()) Err(e);
                QCoreApplication::exit(ExitFailed);
            }
        });
        // Runs from the event loop, after the notifier and the poll exist, and the poll starts
        // only once RealButton4Click has made the driver busy.
        QTimer::singleShot(0, [&] {
            converter.Driver.RealButton4Click();
            halted.start(200);
        });
        // The value given to exit(): the batch's status, 128 plus a signal number, or 1 after a
        // halt.
        status = QCoreApplication::exec();
    }
    // Unregistered before main returns and destroys the presenter it points to.
    SetMessagePresenter(nullptr);
    // gst_deinit() would wait for the threads of a pipeline that never came down.
    if (!PipelineAbandoned()) gst_deinit();
    return status;
}
