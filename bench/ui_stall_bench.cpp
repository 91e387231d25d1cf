// How long the window's thread goes without getting back to its event loop
// (figures, not a test).
//
//   ui_stall_bench [--files N] [--batch M] [--unprobed] [CLIP...]
//       Lists N names of the first CLIP (hard links in a temporary folder) in the
//       window, as a dropped folder is listed, and then runs a batch of M copies
//       of the CLIPs through the window's converter. For each phase it prints the
//       longest gap between two wake-ups of the window's event loop, with a timer
//       that wakes it every few milliseconds when nothing else does, and the
//       process's peak memory so far. Runs on the offscreen platform unless
//       QT_QPA_PLATFORM says otherwise.
//
//   Targets: adding 10,000 files stalls the window at most 100 ms, lists them
//   all within 20 s and keeps the peak memory within 200 MB; a batch stalls it
//   at most 100 ms.
//
// Besides the readable figures it prints one "RESULT key=value ..." line.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <numeric>
#include <gst/gst.h>
#include <unistd.h>

#include "gui/WindowConverter.h"
#include "core/MessageDialog.h"
#include "extract/GstSupport.h"
#include "gui/MainWindow.h"
#include "gui/ProgramStart.h"
#include "settings/SettingsStore.h"

namespace {

constexpr int TickMs = 5;

// The gaps between wake-ups of the thread's event loop, while it runs.
class TStallMeter {
public:
    TStallMeter()
    {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] { Awake(); });
        tick_.setInterval(TickMs);
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [] {});
    }
    void Start()
    {
        longest_ = 0;
        longestAt_ = 0;
        wakeups_ = 0;
        clock_.start();
        last_ = 0;
        tick_.start();
    }
    void Finish() { tick_.stop(); }
    qint64 LongestMs() const { return longest_ / 1000000; }
    double LongestMsExact() const { return double(longest_) / 1e6; }
    qint64 Wakeups() const { return wakeups_; }
    // When the longest stall began, from the start of the phase.
    double LongestAtMs() const { return double(longestAt_) / 1e6; }

private:
    void Awake()
    {
        if (!tick_.isActive()) return;
        const qint64 now = clock_.nsecsElapsed();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestAt_ = last_;
        }
        last_ = now;
        ++wakeups_;
    }
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestAt_ = 0;
    qint64 wakeups_ = 0;
};

void Print(const QString& line) { std::printf("%s\n", qPrintable(line)); }

// The process's peak resident memory in MB ("VmHWM"), or -1 where the system does not say.
double PeakMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The window's longest stall while adding files and during a batch."));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files to add (default 10000)."),
                                         QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption batchOption(QStringLiteral("batch"), QStringLiteral("Sources in the batch (default 4; 0: none)."),
                                         QStringLiteral("M"), QStringLiteral("4"));
    const QCommandLineOption unprobedOption(QStringLiteral("unprobed"),
                                            QStringLiteral("Take every file added as playable: the list's own cost, without the probes."));
    parser.addOption(filesOption);
    parser.addOption(batchOption);
    parser.addOption(unprobedOption);
    parser.addPositionalArgument(QStringLiteral("CLIP"), QStringLiteral("Small media files (default: the test fixtures)."),
                                 QStringLiteral("[CLIP...]"));
    parser.process(app);
    const int fileCount = parser.value(filesOption).toInt();
    const int batchCount = parser.value(batchOption).toInt();
    QStringList clips = parser.positionalArguments();
    if (clips.isEmpty()) {
        const QString media = QStringLiteral(QUILLMERE_BINARY_DIR "/tests/fixtures/media/");
        clips = {media + QStringLiteral("clip.avi"), media + QStringLiteral("clip.wmv"), media + QStringLiteral("clip.mpg")};
    }
    for (const QString& clip : clips)
        if (!QFileInfo(clip).isFile()) {
            std::fprintf(stderr, "%s: no such file (build the test fixtures first)\n", qPrintable(clip));
            return 2;
        }

    QTemporaryDir work;
    QDir dir(work.path());
    dir.mkpath(QStringLiteral("program"));
    dir.mkpath(QStringLiteral("added"));
    dir.mkpath(QStringLiteral("batch"));
    SetProgramFilePath(work.filePath(QStringLiteral("program/quillmere")));
    QFile::copy(QStringLiteral(QUILLMERE_SOURCE_DIR "/data/quillmere.dat"), work.filePath(QStringLiteral("program/quillmere.dat")));
    const QByteArray first = QFile::encodeName(QFileInfo(clips.first()).absoluteFilePath());
    for (int i = 0; i < fileCount; ++i) {
        const QString name = work.filePath(QStringLiteral("added/clip %1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(QFileInfo(clips.first()).suffix()));
        // A copy where the link is refused (another file system).
        if (::link(first.constData(), QFile::encodeName(name).constData()) != 0) QFile::copy(clips.first(), name);
    }

    int status = 0;
    {
        TDefaultAnswerPresenter presenter;   // nobody answers a benchmark
        TSettings settings;
        if (!StartProgram(settings, presenter)) return 2;
        TMainWindow form(settings, presenter);
        form.show();
        TStallMeter meter;
        if (parser.isSet(unprobedOption)) form.Converter->Sources.SetProbe([](const QString&) { return TProbeResult{}; });

        QElapsedTimer wall;
        meter.Start();
        wall.start();
        QElapsedTimer call;
        call.start();
        form.AddPaths({work.filePath(QStringLiteral("added"))});
        const double queueMs = double(call.nsecsElapsed()) / 1e6;
        QEventLoop untilAdded;
        QObject::connect(&form.Converter->Sources, &TSourceListModel::AddingFinished, &untilAdded, &QEventLoop::quit);
        if (form.Converter->Sources.Adding()) untilAdded.exec();
        meter.Finish();
        const double addSeconds = double(wall.elapsed()) / 1000;
        const qint64 addStall = meter.LongestMs();
        Print(QStringLiteral("adding %1 files: the call returned in %2 ms").arg(fileCount).arg(queueMs, 0, 'f', 1));
        const double addPeakMb = PeakMemoryMb();
        Print(QStringLiteral("adding %1 files: %2 listed in %3 s; longest stall %4 ms (from %5 ms on) over %6 wake-ups; "
                             "peak memory %7 MB")
                  .arg(fileCount)
                  .arg(form.Converter->Sources.RowCount())
                  .arg(addSeconds, 0, 'f', 2)
                  .arg(meter.LongestMsExact(), 0, 'f', 1)
                  .arg(meter.LongestAtMs(), 0, 'f', 0)
                  .arg(meter.Wakeups())
                  .arg(addPeakMb, 0, 'f', 0));
        QString result = QStringLiteral("RESULT files=%1 listed=%2 add_s=%3 add_stall_ms=%4 add_peak_mb=%5")
                             .arg(fileCount)
                             .arg(form.Converter->Sources.RowCount())
                             .arg(addSeconds, 0, 'f', 3)
                             .arg(addStall)
                             .arg(addPeakMb, 0, 'f', 0);
        if (form.Converter->Sources.RowCount() != fileCount) status = 1;

        if (batchCount > 0) {
            settings.Program.Priority = 1;   // lame at normal priority, as a user's batch on a quiet machine
            form.Converter->Sources.CancelPending();
            QList<int> rows(form.Converter->Sources.RowCount());
            std::iota(rows.begin(), rows.end(), 0);
            form.Converter->Sources.RemoveRows(rows);
            QStringList sources;
            for (int i = 0; i < batchCount; ++i) {
                const QString clip = clips.at(i % clips.size());
                const QString name = work.filePath(QStringLiteral("batch/source %1.%2").arg(i).arg(QFileInfo(clip).suffix()));
                QFile::copy(clip, name);
                sources << name;
            }
            form.Converter->Sources.AddFiles(sources);
            QEventLoop untilEnded;
            QObject::connect(&form.Converter->Driver, &TConversionDriver::BatchEnded, &untilEnded, &QEventLoop::quit);
            meter.Start();
            wall.restart();
            form.StartBatch();
            if (form.IsBusy()) untilEnded.exec();
            meter.Finish();
            const double batchSeconds = double(wall.elapsed()) / 1000;
            int written = 0;
            for (const QString& source : sources)
                written += QFileInfo::exists(source.chopped(QFileInfo(source).suffix().size()) + QStringLiteral("mp3"));
            Print(QStringLiteral("batch of %1 sources: %2 MP3 files in %3 s; longest stall %4 ms (from %5 ms on) over %6 wake-ups")
                      .arg(batchCount)
                      .arg(written)
                      .arg(batchSeconds, 0, 'f', 2)
                      .arg(meter.LongestMsExact(), 0, 'f', 1)
                      .arg(meter.LongestAtMs(), 0, 'f', 0)
                      .arg(meter.Wakeups()));
            result += QStringLiteral(" batch=%1 written=%2 batch_s=%3 batch_stall_ms=%4")
                          .arg(batchCount)
                          .arg(written)
                          .arg(batchSeconds, 0, 'f', 3)
                          .arg(meter.LongestMs());
            if (written != batchCount) status = 1;
        }
        Print(result);
    }
    if (!PipelineAbandoned()) gst_deinit();
    return status;
}
