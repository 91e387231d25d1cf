// quillmere-batch: the conversion without a window, with the window's engine and settings.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/signalfd.h>
#include <gst/gst.h>
#include <unistd.h>

#include "cli/ConsoleFrontEnd.h"
#include "core/FileQueries.h"
#include "cli/RunSettings.h"
#include "conversion/Converter.h"
#include "conversion/LeftoverSweep.h"
#include "core/TempFileJournal.h"
#include "extract/GstSupport.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"

namespace {

// Ctrl+C, SIGTERM, a closed terminal (SIGHUP), SIGQUIT and a closed output
// (SIGPIPE) stop the batch as "&Stop" would, and clean up after it. They are
// blocked in every thread (so none of GStreamer's or the encoder's watcher
// takes one) and read from a signalfd by the event loop; a write to a closed
// pipe then fails with EPIPE instead of ending the program where it stands.
// Started under nohup, SIGHUP stays ignored.
sigset_t BlockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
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

void Out(const QString& text) { WriteAll(STDOUT_FILENO, text.toUtf8() + '\n'); }
void Err(const QString& text) { WriteAll(STDERR_FILENO, text.toUtf8() + '\n'); }

enum ExitStatus { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

int UsageError(const QString& text)
{
    Err(text);
    Err(QStringLiteral("Try '%1 --help'.").arg(QCoreApplication::applicationName()));
    return ExitUsage;
}

// The command line's own bytes for each positional argument, in order: Qt's
// text of a name that is not UTF-8 has lost them.
QList<QByteArray> RawArguments(int argc, char** argv, const QStringList& positional)
{
    QList<QByteArray> raw;
    int next = 1;
    for (const QString& text : positional) {
        int at = next;
        while (at < argc && QString::fromLocal8Bit(argv[at]) != text) ++at;
        if (at < argc) {
            raw << QByteArray(argv[at]);
            next = at + 1;
        } else {
            raw << text.toUtf8();
        }
    }
    return raw;
}

// A source to be: its name as reported, and its path for the engine.
struct TCandidate {
    QByteArray Name;
    QString Path;
    QString Subfolder = {};   // its folder below the folder argument it was found in ("" or ending in '/')
};

// Files under the folder whose names are not UTF-8, of the types a folder
// gives, as paths below it; hidden ones are left out as the folder's listing
// leaves them.
QList<QByteArray> FilesNamedOutsideUtf8(const TProgramSettings& program, const QByteArray& folder)
{
    namespace fs = std::filesystem;
    QList<QByteArray> found;
    std::error_code error;
    const fs::path root(folder.toStdString());
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (!name.empty() && name[0] == '.') {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error)) continue;
        const QByteArray relative = QByteArray::fromStdString(it->path().lexically_relative(root).native());
        if (!IsUtf8(relative) && IsOpenDialogType(program, QFile::decodeName(relative))) found << relative;
    }
    return found;
}

// A source refused before it is listed, with the reason's code and the words
// the command line has always used for it.
void Refuse(TConsoleObserver& observer, const QByteArray& name, const TFailure& failure, const QString& text = {})
{
    observer.Refuse(name, FailureCode(failure.Reason), text.isEmpty() ? FailureText(failure) : text);
}

// How the command line words a source that cannot be opened at all.
QString UnopenableText(const TFailure& failure)
{
    switch (failure.Reason) {
    case TFailureReason::NotFound: return QStringLiteral("No such file");
    case TFailureReason::NotRegularFile: return QStringLiteral("not a regular file (%1)").arg(failure.Detail);
    default: return FailureText(failure);
    }
}

} // namespace

// The engine's warnings are for developers; the user reads the result lines.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg || qEnvironmentVariableIsSet("QUILLMERE_DEBUG"))
        WriteAll(STDERR_FILENO, message.toUtf8() + '\n');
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
        "Converts the sound track of video and audio files to MP3 with the settings of Quillmere.\n"
        "Standard output: one line per converted source, SOURCE -> MP3. Standard error: failures, skips, notices."));
    const auto option = [&](QStringList names, const char* text, const char* value = nullptr) {
        QCommandLineOption o(names, QString::fromUtf8(text), value ? QString::fromLatin1(value) : QString());
        parser.addOption(o);
        return o;
    };
    const auto L = [](const char* s) { return QString::fromLatin1(s); };
    const QCommandLineOption outputDir = option(
        {L("output-dir")}, "Write the MP3 files to <dir>; a file found in a folder keeps its path below the folder.", "dir");
    const QCommandLineOption flat = option({L("flat")}, "Write all MP3 files straight into the output folder.");
    const QCommandLineOption jobs = option({L("j"), L("jobs")},
                                           "Convert <n> files at once (default: the setting; 0: one per processor core).", "n");
    const QCommandLineOption overwrite = option(
        {L("overwrite")}, "Existing MP3 files: ask, yes or no (default: ask at a terminal, otherwise no).", "ask|yes|no");
    const QCommandLineOption skipExisting = option({L("skip-existing")}, "Keep existing MP3 files (--overwrite no).");
    const QCommandLineOption dryRun = option({L("n"), L("dry-run")}, "Show what would be done; change nothing.");
    const QCommandLineOption audioTrack = option(
        {L("audio-track")},
        "Convert audio track <n> (1 = the first) or the first in language <lang> (ISO 639, e.g. fra) of every source; "
        "a source without it fails. Default: [Options] AudioLanguages, else the track flagged default, else the first.",
        "n|lang");
    const QCommandLineOption noTags = option({L("no-tags")}, "Do not copy the tags of the sources into the MP3 files.");
    const QCommandLineOption replayGain = option(
        {L("replaygain")},
        "tags: measure each source's loudness and write ReplayGain tags into its MP3 (the default); off: do not.",
        "tags|off");
    const QCommandLineOption normalize = option(
        {L("normalize")},
        "Scale the sound of each MP3 to -18 LUFS, its true peak at most -1 dBTP, for players that ignore ReplayGain tags.");
    const QCommandLineOption splitChapters = option(
        {L("split-chapters")},
        "One MP3 per chapter of a source that has chapters, in a folder named after the source ([Options] SplitChapters).");
    const QCommandLineOption json = option({L("json")}, "One JSON object per source on standard output, then a summary.");
    const QCommandLineOption print0 = option({L("print0")}, "Only the MP3 paths on standard output, each ended by a NUL.");
    const QCommandLineOption bitrate = option({L("b"), L("bitrate")}, "Constant bitrate of <kbps> for this run.", "kbps");
    const QCommandLineOption vbrQuality = option({L("V"), L("vbr-quality")},
                                                 "Variable bitrate of quality <n> (0 best .. 9) for this run.", "n");
    const QCommandLineOption lameOptions = option({L("lame-options")}, "Custom encoder options for this run.", "text");
    const QCommandLineOption onlyLameOptions =
        option({L("only-lame-options")}, "Give the encoder only the custom options.");
    const QCommandLineOption set = option({L("set")}, "Set a key of quillmere.ini for this run (repeatable).",
                                          "section.key=value");
    const QCommandLineOption settingsFile = option({L("settings")}, "Read the settings from <file> instead.", "file");
    const QCommandLineOption records = option({L("records")},
                                              "Keep the window's records: the list file and LastOpenDir.");
    const QCommandLineOption noRecords = option({L("no-records")}, "Write no records (the default).");
    const QCommandLineOption quiet = option({L("q"), L("quiet")}, "Standard error: failures only.");
    const QCommandLineOption verbose = option({L("v"), L("verbose")},
                                              "Standard error: also the settings, each WAV file and the encoder's arguments.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = option({L("version")}, "Show the version.");
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Source files to convert; a folder gives every file under it of the "
                                                "types the window's open dialog offers. -- ends the options."),
                                 QStringLiteral("FILE..."));
    if (!parser.parse(QCoreApplication::arguments())) return UsageError(parser.errorText());
    if (parser.isSet(help)) {
        Out(parser.helpText().trimmed());
        return ExitOk;
    }
    if (parser.isSet(version)) {
        Out(QStringLiteral("quillmere-batch 1.1"));
        return ExitOk;
    }

    TConsoleOptions console;
    console.Overwrite = isatty(STDIN_FILENO) ? TOverwritePolicy::Ask : TOverwritePolicy::No;
    if (parser.isSet(overwrite)) {
        const QString v = parser.value(overwrite);
        if (v == QLatin1String("ask")) console.Overwrite = TOverwritePolicy::Ask;
        else if (v == QLatin1String("yes")) console.Overwrite = TOverwritePolicy::Yes;
        else if (v == QLatin1String("no")) console.Overwrite = TOverwritePolicy::No;
        else return UsageError(QStringLiteral("--overwrite takes ask, yes or no, not \"%1\".").arg(v));
    }
    if (parser.isSet(skipExisting)) {
        if (parser.isSet(overwrite) && console.Overwrite != TOverwritePolicy::No)
            return UsageError(QStringLiteral("--skip-existing is --overwrite no."));
        console.Overwrite = TOverwritePolicy::No;
    }
    if (parser.isSet(json) && parser.isSet(print0)) return UsageError(QStringLiteral("--json and --print0 exclude each other."));
    if (parser.isSet(quiet) && parser.isSet(verbose)) return UsageError(QStringLiteral("--quiet and --verbose exclude each other."));
    if (parser.isSet(bitrate) && parser.isSet(vbrQuality)) return UsageError(QStringLiteral("--bitrate and --vbr-quality exclude each other."));
    if (parser.isSet(records) && parser.isSet(noRecords)) return UsageError(QStringLiteral("--records and --no-records exclude each other."));
    if (parser.isSet(dryRun) && parser.isSet(records)) return UsageError(QStringLiteral("--dry-run keeps no records."));
    console.Format = parser.isSet(json) ? TResultFormat::Json : parser.isSet(print0) ? TResultFormat::Print0 : TResultFormat::Lines;
    console.Quiet = parser.isSet(quiet);
    console.Verbose = parser.isSet(verbose);
    console.Progress = isatty(STDERR_FILENO);
    console.DryRun = parser.isSet(dryRun);
    int jobCount = -1;
    if (parser.isSet(jobs)) {
        bool ok = false;
        jobCount = parser.value(jobs).toInt(&ok);
        if (!ok || jobCount < 0)
            return UsageError(QStringLiteral("--jobs takes a number of files, 0 for one per processor core, not \"%1\".")
                                  .arg(parser.value(jobs)));
    }
    if (parser.isSet(audioTrack)) {
        bool isNumber = false;
        const int track = parser.value(audioTrack).trimmed().toInt(&isNumber);
        if ((isNumber && track < 1) || parser.value(audioTrack).trimmed().isEmpty())
            return UsageError(QStringLiteral("--audio-track takes a track number from 1 or a language code, not \"%1\".")
                                  .arg(parser.value(audioTrack)));
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) return UsageError(QStringLiteral("No source files given."));

    // The window's own files, beside it.
    SetProgramFilePath(QCoreApplication::applicationDirPath() + QStringLiteral("/quillmere"));
    // What killed runs left goes first; this run notes its own files from here on.
    RemoveLeftoversOfEndedRuns(JournalFolder());
    const TTempFileJournal journal(JournalFolder());
    // The run's own settings: the window's file (or the one named), then this run's overrides.
    TSettings settings;
    InitSettings(settings);
    // A script's run leaves the window's records alone unless asked: see quillmere-batch(1).
    const bool keepRecords = parser.isSet(records);
    QString settingsRead;
    if (parser.isSet(settingsFile)) {
        settingsRead = parser.value(settingsFile);
        if (const QString wrong = ApplySettingsFile(settings.Ref(), settingsRead); !wrong.isEmpty()) return UsageError(wrong);
    } else if ((keepRecords && InstalledLayout()) || QFileInfo(SettingsFileName()).isFile()) {
        // An installed copy that keeps records makes its settings file at the first start, as the window does.
        settingsRead = SettingsFileName();
        try {
            LoadSettings(settings);
        } catch (const Exception& e) {
            Err(OneLine(e.Message()));
        }
    }
    QStringList overrides;
    if (parser.isSet(bitrate))
        overrides << QStringLiteral("VBR.Enabled=0") << QStringLiteral("General.Bitrate=") + parser.value(bitrate);
    if (parser.isSet(vbrQuality)) {
        bool ok = false;
        const int q = parser.value(vbrQuality).toInt(&ok);
        if (!ok || q < 0 || q > 9) return UsageError(QStringLiteral("--vbr-quality takes 0 to 9, not \"%1\".").arg(parser.value(vbrQuality)));
        overrides << QStringLiteral("VBR.Enabled=1") << QStringLiteral("VBR.UseABR=0") << QStringLiteral("VBR.Quality=%1").arg(q);
    }
    if (parser.isSet(lameOptions)) overrides << QStringLiteral("Expert.CustomOptions=") + parser.value(lameOptions);
    if (parser.isSet(onlyLameOptions)) overrides << QStringLiteral("Expert.OnlyCustomOptions=1");
    if (parser.isSet(noTags)) overrides << QStringLiteral("Options.CopyTags=0");
    if (parser.isSet(splitChapters)) overrides << QStringLiteral("Options.SplitChapters=1");
    if (parser.isSet(replayGain)) overrides << QStringLiteral("Options.ReplayGain=") + parser.value(replayGain);
    if (parser.isSet(normalize)) overrides << QStringLiteral("Options.Normalize=1");
    // Named keys last: they win over the shortcuts.
    overrides << parser.values(set);
    for (const QString& assignment : overrides)
        if (const QString wrong = ApplyRunSettingAssignment(settings.Ref(), assignment); !wrong.isEmpty())
            return UsageError(QStringLiteral("--set ") + wrong);
    if (parser.isSet(bitrate) && settings.Encoder.Bitrate <= 0)
        return UsageError(QStringLiteral("--bitrate takes kilobits per second, not \"%1\".").arg(parser.value(bitrate)));
    settings.Program.KeepRecords = keepRecords;

    const QString messageTable = MessageTableFileName();
    if (!QFileInfo::exists(messageTable)) {
        Err(QStringLiteral("Cannot find \"%1\". Please re-install Quillmere and try again.").arg(messageTable));
        return ExitFailed;
    }
    LoadMessageTables(settings.Program, messageTable);
    if (parser.isSet(outputDir)) {
        const QFileInfo dir(parser.value(outputDir));
        // Made as "mkdir -p" would; a dry run makes nothing.
        if (!dir.exists() && !dir.isSymLink() && !console.DryRun) {
            if (!QDir().mkpath(dir.absoluteFilePath())) {
                Err(QStringLiteral("Cannot create the output folder \"%1\": %2")
                        .arg(parser.value(outputDir), QString::fromLocal8Bit(std::strerror(errno))));
                return ExitFailed;
            }
            if (console.Verbose) Err(QStringLiteral("output folder created: ") + dir.absoluteFilePath());
        }
        if (!dir.isDir() && !(console.DryRun && !dir.exists() && !dir.isSymLink()))
            return UsageError(QStringLiteral("The output folder \"%1\" is not a folder.").arg(parser.value(outputDir)));
        settings.Encoder.UseInputDir = false;
        settings.Encoder.OutDir = dir.absoluteFilePath() + QLatin1Char('/');
    }
    EnsureMediaFramework();

    TConsoleObserver observer(console);
    observer.Detail("settings: " + (settingsRead.isEmpty() ? QByteArray("none, the defaults") : EscapeName(settingsRead)) +
                    (keepRecords ? QByteArray() : QByteArray(" (no records kept)")));
    int status = ExitOk;
    int listed = 0;
    {
        TSourceList sources;
        TConverter converter(sources, observer, settings.Ref());
        converter.Driver.SetJobCountOverride(jobCount);
        converter.Driver.SetOverwritePreset(PresetAnswer(console.Overwrite));
        observer.Driver = &converter.Driver;
        converter.Driver.SetAudioTrackOverride(parser.value(audioTrack).trimmed());
        observer.SetEncoderPath(converter.Job.ResolvedEncoderPath());

        // A stop before the batch runs ends the run at once: nothing of ours exists yet.
        int stopBeforeBatch = 0;
        observer.OnOutputClosed = [&] { stopBeforeBatch = SIGPIPE; };
        const auto stopPending = [&] {
            const timespec now{};
            if (const int s = ::sigtimedwait(&stopSignals, nullptr, &now); s > 0) stopBeforeBatch = s;
            return stopBeforeBatch;
        };

        // A folder stands for the files under it, each reported by its path under the folder as given.
        QList<TCandidate> candidates;
        // MP3s of an earlier run in a folder given, where this run would write them again.
        const TOutputPlanner ownOutputs(settings.Ref());
        int leftOut = 0;
        const QList<QByteArray> rawFiles = RawArguments(argc, argv, files);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QByteArray& name = rawFiles.at(i);
            if (name == "-") {
                Refuse(observer, name, TFailure(TFailureReason::NotRegularFile, QStringLiteral("-")),
                       QStringLiteral("standard input cannot be a source; name the file"));
                continue;
            }
            if (!IsUtf8(name)) {
                Refuse(observer, name, TFailure(TFailureReason::NameNotUtf8));
                continue;
            }
            const QString file = files.at(i);
            if (!QFileInfo(file).isDir()) {
                candidates << TCandidate{name, QFileInfo(file).absoluteFilePath()};
                continue;
            }
            // Without a trailing slash: the folder's listing counts its paths from there.
            const QString root = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
            QByteArray prefix = name;
            while (prefix.size() > 1 && prefix.endsWith('/')) prefix.chop(1);
            if (!prefix.endsWith('/')) prefix += '/';
            const QList<QByteArray> unnamed = FilesNamedOutsideUtf8(settings.Program, QFile::encodeName(root));
            for (const QByteArray& relative : unnamed)
                Refuse(observer, prefix + relative, TFailure(TFailureReason::NameNotUtf8));
            const QStringList found = ExpandFolders({root}, OfferedExtensions(settings.Program));
            int taken = 0;
            for (const QString& path : found) {
                // Listed under a name that lost its bytes: reported above.
                if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path)) continue;
                const QString relative = path.mid(root.size() + 1);
                const QString subfolder = QFileInfo(relative).path();
                const TCandidate candidate{prefix + relative.toUtf8(), path,
                                           parser.isSet(flat) || subfolder == QLatin1String(".") ? QString() : subfolder + QLatin1Char('/')};
                ++taken;
                // A folder converted before holds the MP3s made from it: none is a source of its own.
                if (ownOutputs.WouldReplaceItself(candidate.Path, candidate.Subfolder)) {
                    ++leftOut;
                    continue;
                }
                candidates << candidate;
            }
            if (taken == 0 && unnamed.isEmpty())
                Refuse(observer, name, TFailure(TFailureReason::NoSources, file));
        }
        if (leftOut > 0)
            observer.Notice(QStringLiteral("%1 MP3 file(s) in the folders left out: each is the MP3 its own conversion "
                                           "would write (converted before)")
                                .arg(leftOut));
        for (const TCandidate& candidate : candidates) {
            if (const int s = stopPending()) return 128 + s;
            if (const std::optional<TFailure> unopenable = SourceUnopenable(candidate.Path)) {
                Refuse(observer, candidate.Name, *unopenable, UnopenableText(*unopenable));
                continue;
            }
            const int before = int(sources.size());
            const TAddOutcome added = AddSource(sources, candidate.Path, candidate.Subfolder);
            if (const std::optional<TFailure>& failure = added.Failure) {
                Refuse(observer, candidate.Name, *failure,
                       IsUnsupportedHere(failure->Reason)
                           ? UnplayableFileText()
                           : QString());
                continue;
            }
            observer.NameSource(before, candidate.Name, converter.List.at(before)->Duration);
            ++listed;
        }
        if (const int s = stopPending()) return 128 + s;
        if (converter.List.isEmpty()) {
            observer.Finish(0, ExitFailed);
            return ExitFailed;
        }
        if (console.DryRun) {
            // The planner of a real run, told only to look.
            TOutputPlanner planner(settings.Ref());
            planner.SetPresetAnswer(PresetAnswer(console.Overwrite));
            planner.StartBatch();
            for (int i = 0; i < converter.List.size(); ++i) {
                const TSourceEntry& entry = *converter.List.at(i);
                if (settings.Encoder.SplitChapters && entry.Chapters.size() >= 2) {
                    const QList<TOutputPlanner::TPlan> plans = planner.PlanChapters(entry, TOutputPlanner::TEffect::Preview);
                    observer.ReportChapterPlans(i, plans, entry.Chapters);
                    for (const TOutputPlanner::TPlan& plan : plans)
                        if (plan.Step == TOutputPlanner::TStep::Keep) planner.Release(plan.Mp3Path);
                    continue;
                }
                const TOutputPlanner::TPlan plan = planner.Plan(*converter.List.at(i), TOutputPlanner::TEffect::Preview);
                if (observer.ReportPlan(i, plan)) planner.Release(plan.Mp3Path);
            }
            status = observer.AnyFailed() ? ExitFailed : ExitOk;
            observer.Finish(listed, status);
            return status;
        }
        observer.Detail("jobs: " + QByteArray::number(converter.Driver.JobCount()));

        // Once each: the same file refuses every source alike.
        QStringList notSaved;
        QObject::connect(&converter.Driver, &TConversionDriver::RecordNotSaved, [&](const QString& text) {
            if (notSaved.contains(text)) return;
            notSaved << text;
            observer.Notice(text);
        });
        int exitCode = -1;
        observer.OnBatchEnded = [&](const TBatchSummary&) {
            if (exitCode < 0) exitCode = observer.AnyFailed() ? int(ExitFailed) : int(ExitOk);
            QCoreApplication::exit(exitCode);
        };

        const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (stopFd < 0) {
            Err(QStringLiteral("Cannot watch for signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return ExitFailed;
        }
        // An interrupt while the overwrite question waits for its answer.
        observer.InterruptFd = stopFd;
        const auto stop = [&](int signo) {
            if (exitCode > ExitUsage) return;   // stopping already
            exitCode = 128 + signo;
            observer.ClearProgress();
            // The batch ends once its killed encoders are gone and their output with them.
            if (!converter.Driver.Stop()) QCoreApplication::exit(exitCode);
        };
        // Nobody reads the results any more: as a SIGPIPE, also when it was ignored.
        // Queued: the driver may be in the middle of reporting a source.
        observer.OnOutputClosed = [&] { QMetaObject::invokeMethod(qApp, [&] { stop(SIGPIPE); }, Qt::QueuedConnection); };
        QSocketNotifier notifier(stopFd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            if (const int s = TakeStopSignal(stopFd)) stop(s);
        });

        QMetaObject::invokeMethod(&converter.Driver, [&] { converter.Driver.StartBatch(); }, Qt::QueuedConnection);
        status = QCoreApplication::exec();
        ::close(stopFd);
    }
    observer.Finish(listed, status);
    // gst_deinit() would wait for the threads of a pipeline that never came down.
    if (!PipelineAbandoned()) gst_deinit();
    return status;
}
