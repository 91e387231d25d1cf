// Where each job slot of a batch spends its time, and where the cores wait
// (figures, not a test).
//
//   slot_timeline_bench [--jobs N] [--ffmpeg] FILE...
//       Lists FILEs (each probed, as the window lists them), then runs one batch
//       of them through the driver with N slots (default: the setting's own
//       default, one per core), lame at normal priority, 128 kbit/s joint
//       stereo. Prints each source's timeline in its slot: start (the driver
//       takes it), extraction end, lame running, lame reaped, end (tags in,
//       flushed, named: the source is finished); each slot's idle time; each
//       core's idle time over the batch; the batch's CPU; and the longest stall
//       of the driver's thread (a timer that wakes it every 5 ms), with the CPU
//       it used in that stall and the most it used between two wake-ups: on a
//       loaded machine a long stall with little CPU is another process's turn.
//       With --ffmpeg, then converts the same FILEs with ffmpeg in one pass each
//       (-vn -c:a libmp3lame -b:a 128k), N at once, for the wall and CPU ratio.
//       With --replaygain-off, the extraction measures no loudness.
//
// Besides the readable figures it prints one "RESULT key=value ..." line.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gst/gst.h>
#include <ctime>
#include <sys/resource.h>
#include <vector>

#include "cli/ConsoleFrontEnd.h"
#include "core/Failure.h"
#include "conversion/Driver.h"
#include "conversion/SourceList.h"
#include "encode/EncodeJob.h"
#include "extract/ExtractionGraph.h"
#include "extract/GstSupport.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds of the calling thread: a gap in which the thread used little of
// it was the machine's (another process had the core), not ours.
double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of this process (self) or of the children it has reaped.
double CpuSeconds(int who)
{
    rusage ru{};
    ::getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Each core's idle and iowait ticks since boot, from /proc/stat.
std::vector<double> CoreIdleSeconds()
{
    std::vector<double> idle;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return idle;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (!line.startsWith("cpu") || line.startsWith("cpu ")) continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 5) idle.push_back((f[4].toDouble() + f[5].toDouble()) / tick);
    }
    return idle;
}

struct TSpan {
    int Slot = -1;
    Clock::time_point Start, ExtractionEnd, EncoderRunning, EncoderEnd, End;
    QString Name;
};

struct TRecorder {
    QHash<int, TSpan> Sources;
    // Per slot: the time its graph reported the end of a stream, and its source now.
    std::vector<Clock::time_point> EndOfStream;
    std::vector<int> Current;
    int Announcing = -1;   // the slot whose graph just ended, while the driver starts its encoder
    QStringList Errors;
};

class TTimelineView final : public TConversionObserver {
public:
    explicit TTimelineView(TRecorder& r) : r_(r) {}
    void SourceStarted(int index, const QString& path) override
    {
        r_.Sources[index].Start = Clock::now();
        r_.Sources[index].Name = QFileInfo(path).fileName();
    }
    void SourceEncoding(int index, const QString&, const QString&, const QStringList&) override
    {
        TSpan& span = r_.Sources[index];
        span.EncoderRunning = Clock::now();
        if (r_.Announcing < 0) return;
        span.Slot = r_.Announcing;
        span.ExtractionEnd = r_.EndOfStream[size_t(r_.Announcing)];
        r_.Current[size_t(r_.Announcing)] = index;
    }
    void SourceEnded(int index, const TSourceResult& result) override
    {
        r_.Sources[index].End = Clock::now();
        if (result.Outcome == TSourceResult::TOutcome::Converted) return;
        QStringList told;
        if (result.Failure)
            for (const TMessage& message : FailureMessages(*result.Failure)) told << message.Text;
        r_.Errors << result.SourcePath + QStringLiteral(": ") + told.join(QLatin1Char(' '));
    }

private:
    TRecorder& r_;
};

struct TFfmpegRun {
    double Wall = 0, Cpu = 0;
    bool Ok = true;
};

// ffmpeg in one pass per file, `jobs` at once, as a user would run it.
TFfmpegRun RunFfmpeg(const QStringList& files, int jobs, const QString& outDir)
{
    TFfmpegRun run;
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    qsizetype next = 0;
    std::vector<std::unique_ptr<QProcess>> running;
    while (next < files.size() || !running.empty()) {
        while (next < files.size() && int(running.size()) < jobs) {
            auto process = std::make_unique<QProcess>();
            const QString out = outDir + QStringLiteral("/ff-%1.mp3").arg(next);
            process->start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                                      QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                                                      files.at(next), QStringLiteral("-vn"), QStringLiteral("-c:a"),
                                                      QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                                                      QStringLiteral("128k"), out});
            running.push_back(std::move(process));
            ++next;
        }
        // Whichever ends first frees its place at once.
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->waitForFinished(5)) {
                run.Ok = run.Ok && (*it)->exitStatus() == QProcess::NormalExit && (*it)->exitCode() == 0;
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    run.Wall = Seconds(Clock::now() - start);
    run.Cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    const QCommandLineOption jobsOption(QStringLiteral("jobs"), QStringLiteral("Slots (0: one per core)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption ffmpegOption(QStringLiteral("ffmpeg"), QStringLiteral("Also time ffmpeg one pass."));
    const QCommandLineOption noLoudnessOption(QStringLiteral("replaygain-off"),
                                              QStringLiteral("No loudness analysis (ReplayGain off)."));
    parser.addOptions({jobsOption, ffmpegOption, noLoudnessOption});
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Sources."), QStringLiteral("FILE..."));
    parser.process(app);
    QStringList files;
    for (const QString& f : parser.positionalArguments()) files << QFileInfo(f).absoluteFilePath();
    if (files.isEmpty()) parser.showHelp(2);

    EnsureMediaFramework();
    QTemporaryDir programDir, outDir;
    SetProgramFilePath(programDir.filePath(QStringLiteral("quillmere")));
    TSettings settings;
    InitSettings(settings);
    settings.Program.Priority = 1;
    settings.Program.Jobs = parser.value(jobsOption).toInt();
    settings.Encoder.Bitrate = 128;
    settings.Encoder.Mode = 1;
    settings.Encoder.UseInputDir = false;
    settings.Encoder.OutDir = outDir.path() + QLatin1Char('/');
    if (parser.isSet(noLoudnessOption)) settings.Encoder.ReplayGain = QStringLiteral("off");
    SaveSettings(settings);
    LoadMessageTables(settings.Program, QStringLiteral(QUILLMERE_SOURCE_DIR "/data/quillmere.dat"));

    TRecorder recorder;
    TTimelineView view(recorder);
    TSourceList list;
    TEncodeJob manual(settings.Ref());
    TConversionDriver driver(list, manual, view, settings.Ref());
    driver.SetOverwritePreset(true);
    driver.SlotSetup = [&recorder](TExtractionGraph& graph, TEncodeJob& job) {
        const int slot = int(recorder.EndOfStream.size());
        recorder.EndOfStream.emplace_back();
        recorder.Current.push_back(-1);
        // Before the driver's own handler, which starts the encoder.
        QObject::connect(&graph, &TExtractionGraph::EndOfStream, &graph, [&graph, &recorder, slot](quint64 stamp) {
            if (stamp != graph.Job()) return;
            recorder.EndOfStream[size_t(slot)] = Clock::now();
            recorder.Announcing = slot;
        });
        // Queued: the driver has started the encoder by now.
        QObject::connect(
            &graph, &TExtractionGraph::EndOfStream, &graph,
            [&graph, &job, &recorder, slot](quint64 stamp) {
                recorder.Announcing = -1;
                if (stamp != graph.Job() || !job.Process().Active()) return;
                const int index = recorder.Current[size_t(slot)];
                const TChildProcess::TNotifyEvent next = job.Process().OnTerminated;
                job.Process().OnTerminated = [&recorder, index, next](TChildProcess& sender) {
                    recorder.Sources[index].EncoderEnd = Clock::now();
                    if (next) next(sender);
                };
            },
            Qt::QueuedConnection);
    };

    const Clock::time_point adding = Clock::now();
    for (const QString& file : files)
        if (const TAddOutcome added = AddSource(list, file); added.Failure) {
            std::printf("%s: %s\n", qPrintable(file), qPrintable(FailureBrief(*added.Failure)));
            return 1;
        }
    const double addSeconds = Seconds(Clock::now() - adding);
    qint64 sound = 0;
    for (const auto& entry : std::as_const(list)) sound += entry->Duration;

    // The driver's thread: how long it goes without getting back to its loop.
    Clock::time_point lastTick = Clock::now();
    double longestStall = 0;
    Clock::time_point longestStallFrom;
    double lastCpu = ThreadCpuSeconds(), longestBusy = 0, longestStallCpu = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double cpu = ThreadCpuSeconds();
        if (Seconds(now - lastTick) > longestStall) {
            longestStall = Seconds(now - lastTick);
            longestStallFrom = lastTick;
            longestStallCpu = cpu - lastCpu;
        }
        longestBusy = std::max(longestBusy, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
    });

    Clock::time_point batchStart, batchEnd;
    std::vector<double> idleBefore, idleAfter;
    double selfCpu = 0, childCpu = 0;
    QObject::connect(&driver, &TConversionDriver::BatchEnded, [&](bool) {
        batchEnd = Clock::now();
        idleAfter = CoreIdleSeconds();
        selfCpu += CpuSeconds(RUSAGE_SELF);
        childCpu += CpuSeconds(RUSAGE_CHILDREN);
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        idleBefore = CoreIdleSeconds();
        selfCpu = -CpuSeconds(RUSAGE_SELF);
        childCpu = -CpuSeconds(RUSAGE_CHILDREN);
        batchStart = Clock::now();
        lastTick = batchStart;
        lastCpu = ThreadCpuSeconds();
        ticker.start();
        driver.StartBatch();
    });
    QCoreApplication::exec();
    ticker.stop();

    const double batch = Seconds(batchEnd - batchStart);
    const int slots = int(recorder.EndOfStream.size());
    std::printf("%lld sources, %.1f s of sound, %d slots; listed (each probed) in %.3f s\n",
                static_cast<long long>(files.size()), double(sound) / 1e7, slots, addSeconds);
    if (!recorder.Errors.isEmpty()) {
        std::printf("not converted: %s\n", qPrintable(recorder.Errors.join(QStringLiteral("; "))));
        return 1;
    }
    std::printf("timeline, seconds from the batch start:\n"
                "  slot source                          start  extracted  lame-run  lame-end   end   (finish ms)\n");
    std::vector<double> busy(size_t(std::max(slots, 1)), 0.0);
    std::vector<std::vector<std::pair<double, double>>> perSlot(size_t(std::max(slots, 1)));
    double finishing = 0, handOver = 0;
    QList<int> indexes = recorder.Sources.keys();
    std::sort(indexes.begin(), indexes.end(),
              [&](int a, int b) { return recorder.Sources[a].Start < recorder.Sources[b].Start; });
    for (int index : indexes) {
        const TSpan& s = recorder.Sources[index];
        const auto at = [&](Clock::time_point t) { return Seconds(t - batchStart); };
        std::printf("  %4d %-30s %7.3f %9.3f %9.3f %9.3f %7.3f   %6.1f\n", s.Slot, qPrintable(s.Name.left(30)), at(s.Start),
                    at(s.ExtractionEnd), at(s.EncoderRunning), at(s.EncoderEnd), at(s.End), Seconds(s.End - s.EncoderEnd) * 1000);
        finishing = std::max(finishing, Seconds(s.End - s.EncoderEnd));
        handOver = std::max(handOver, Seconds(s.EncoderRunning - s.ExtractionEnd));
        if (s.Slot >= 0) perSlot[size_t(s.Slot)].emplace_back(at(s.Start), at(s.End));
    }
    std::printf("slot idle (batch %.3f s):\n", batch);
    double slotIdleTotal = 0;
    for (int slot = 0; slot < slots; ++slot) {
        double idle = 0, last = 0;
        auto spans = perSlot[size_t(slot)];
        std::sort(spans.begin(), spans.end());
        for (const auto& [from, to] : spans) {
            idle += std::max(0.0, from - last);
            last = to;
        }
        idle += std::max(0.0, batch - last);
        slotIdleTotal += idle;
        std::printf("  slot %d: %7.3f s idle of which after its last source %7.3f s\n", slot, idle, std::max(0.0, batch - last));
    }
    std::printf("core idle over the batch:\n");
    double coreIdleTotal = 0;
    for (size_t core = 0; core < idleBefore.size() && core < idleAfter.size(); ++core) {
        const double idle = idleAfter[core] - idleBefore[core];
        coreIdleTotal += idle;
        std::printf("  cpu%zu: %7.3f s idle (%4.1f %%)\n", core, idle, 100.0 * idle / batch);
    }
    std::printf("batch %.3f s wall, CPU %.3f s (this process %.3f s, lame %.3f s); longest stall of the driver's thread %.1f ms"
                " (from %.3f s on, %.1f ms of it on the CPU); the most CPU it used between two wake-ups %.1f ms;"
                " longest finish (lame reaped -> source ended) %.1f ms; longest hand-over %.1f ms\n",
                batch, selfCpu + childCpu, selfCpu, childCpu, longestStall * 1000, Seconds(longestStallFrom - batchStart),
                longestStallCpu * 1000, longestBusy * 1000,
                finishing * 1000, handOver * 1000);
    QString result = QStringLiteral("RESULT sources=%1 slots=%2 sound_s=%3 add_s=%4 batch_s=%5 cpu_s=%6 self_cpu_s=%7 "
                                    "lame_cpu_s=%8 stall_ms=%9 finish_ms=%10 slot_idle_s=%11 core_idle_s=%12 busy_stall_ms=%13")
                         .arg(files.size()).arg(slots).arg(double(sound) / 1e7, 0, 'f', 3).arg(addSeconds, 0, 'f', 3)
                         .arg(batch, 0, 'f', 3).arg(selfCpu + childCpu, 0, 'f', 3).arg(selfCpu, 0, 'f', 3)
                         .arg(childCpu, 0, 'f', 3).arg(longestStall * 1000, 0, 'f', 1).arg(finishing * 1000, 0, 'f', 1)
                         .arg(slotIdleTotal, 0, 'f', 3).arg(coreIdleTotal, 0, 'f', 3)
                         .arg(longestBusy * 1000, 0, 'f', 1);
    if (parser.isSet(ffmpegOption)) {
        const TFfmpegRun ff = RunFfmpeg(files, std::max(slots, 1), outDir.path());
        std::printf("ffmpeg one pass, %d at once: %.3f s wall, %.3f s CPU%s; ratio wall %.3f, CPU %.3f\n", std::max(slots, 1),
                    ff.Wall, ff.Cpu, ff.Ok ? "" : " (a run failed)", batch / ff.Wall, (selfCpu + childCpu) / ff.Cpu);
        result += QStringLiteral(" ffmpeg_s=%1 ffmpeg_cpu_s=%2 wall_ratio=%3 cpu_ratio=%4")
                      .arg(ff.Wall, 0, 'f', 3).arg(ff.Cpu, 0, 'f', 3).arg(batch / ff.Wall, 0, 'f', 3)
                      .arg((selfCpu + childCpu) / ff.Cpu, 0, 'f', 3);
    }
    std::printf("%s\n", qPrintable(result));
    gst_deinit();
    return 0;
}
