// Where the time of a batch goes: extraction, encoding, and what the driver adds
// around them (figures, not a test).
//
//   driver_bench [--out-dir DIR] FILE...
//       Runs one batch of FILEs through the driver as the window does (lame at
//       normal priority, 128 kbit/s joint stereo), with its settings and list
//       files in a temporary program folder, and prints the spans it measured.
//   driver_bench --extract-to DIR FILE...
//       Only writes each FILE's WAV through the same extraction graph into DIR
//       (named after the source), for timing lame alone on the very same WAVs.
//
// Besides the readable figures, each mode prints one "RESULT key=value ..." line
// for the scripts in this folder.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <gst/gst.h>
#include <sys/resource.h>

#include "cli/ConsoleFrontEnd.h"
#include "conversion/Driver.h"
#include "settings/MessageTables.h"
#include "conversion/SourceList.h"
#include "encode/EncodeJob.h"
#include "extract/ExtractionGraph.h"
#include "extract/GstSupport.h"
#include "settings/LameArguments.h"
#include "settings/SettingsStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the children reaped so far: the encoder runs.
double ChildCpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct TSourceSpans {
    Clock::time_point Start;            // the driver names the source, then builds its graph
    Clock::time_point BuildReturned;    // back in the event loop: the graph is built and playing
    Clock::time_point ExtractionEnded;  // the graph's end of stream, before the driver acts on it
    Clock::time_point EncoderRunning;   // the driver has handled that end: lame is running
    Clock::time_point EncoderEnded;     // the runner has reaped lame, before the driver goes on
    double EncoderCpu = -1;
};

struct TRecorder {
    Clock::time_point BatchStart, BatchEnd;
    QList<TSourceSpans> Sources;
    double ChildCpu = ChildCpuSeconds();
};

// The driver names each source right before it builds that source's graph.
class TTimingView final : public TConversionObserver {
public:
    explicit TTimingView(TRecorder& recorder) : recorder_(recorder) {}

    void CurrentSourceChanged(const QString& path) override
    {
        if (path.isEmpty()) return;
        recorder_.Sources.append(TSourceSpans{});
        recorder_.Sources.last().Start = Clock::now();
        const qsizetype index = recorder_.Sources.size() - 1;
        QTimer::singleShot(0, [this, index] { recorder_.Sources[index].BuildReturned = Clock::now(); });
    }
    void SourceEnded(int, const TSourceResult& result) override
    {
        if (result.Outcome != TSourceResult::TOutcome::Converted && result.Failure)
            for (const TMessage& message : FailureMessages(*result.Failure)) Errors << message.Text;
    }
    QStringList Errors;

private:
    TRecorder& recorder_;
};

// TConverter's pieces, one source at a time, with one connection made before
// the driver's own so that the end of an extraction is stamped before the
// driver stops the graph and starts the encoder.
struct TTimedConverter {
    TTimedConverter(TConversionObserver& view, TRecorder& recorder, TSettingsRef settings)
        : Job(settings), Driver(List, Job, view, settings)
    {
        Driver.SetOverwritePreset(true);
        Driver.SetJobCountOverride(1);
        Driver.SlotSetup = [&recorder](TExtractionGraph& graph, TEncodeJob& job) {
            QObject::connect(&graph, &TExtractionGraph::EndOfStream, &graph, [&graph, &recorder](quint64 stamp) {
                if (stamp == graph.Job() && !recorder.Sources.isEmpty())
                    recorder.Sources.last().ExtractionEnded = Clock::now();
            });
            // Queued: runs once the driver's own handler has started the encoder.
            QObject::connect(
                &graph, &TExtractionGraph::EndOfStream, &graph,
                [&graph, &job, &recorder](quint64 stamp) {
                    if (stamp != graph.Job() || recorder.Sources.isEmpty()) return;
                    const qsizetype index = recorder.Sources.size() - 1;
                    recorder.Sources[index].EncoderRunning = Clock::now();
                    TChildProcess& runner = job.Process();
                    if (!runner.Active()) return;
                    // The job sets this handler for each run; it is ours to wrap until the next one.
                    const TChildProcess::TNotifyEvent next = runner.OnTerminated;
                    runner.OnTerminated = [&recorder, index, next](TChildProcess& sender) {
                        TSourceSpans& spans = recorder.Sources[index];
                        spans.EncoderEnded = Clock::now();
                        const double cpu = ChildCpuSeconds();
                        spans.EncoderCpu = cpu - recorder.ChildCpu;
                        recorder.ChildCpu = cpu;
                        if (next) next(sender);
                    };
                },
                Qt::QueuedConnection);
        };
    }

    TSourceList List;
    TEncodeJob Job;
    TConversionDriver Driver;
};

int RunBatch(TSettings& settings, const QStringList& files, const QString& outDir)
{
    TRecorder recorder;
    TTimingView view(recorder);
    int status = 0;
    {
        TTimedConverter converter(view, recorder, settings.Ref());
        // Outside the batch, but part of a command-line run: every source is probed as it is listed.
        const Clock::time_point adding = Clock::now();
        QStringList refused;
        for (const QString& file : files)
            if (const TAddOutcome added = AddSource(converter.List, file); added.Failure)
                refused << file + QStringLiteral(": ") + FailureBrief(*added.Failure);
        const double add = Seconds(Clock::now() - adding);
        if (!refused.isEmpty()) {
            std::printf("not every file can be played: %s\n", qPrintable(refused.join(QLatin1Char(' '))));
            return 1;
        }
        qint64 sound = 0;
        for (const auto& entry : std::as_const(converter.List)) sound += entry->Duration;

        QObject::connect(&converter.Driver, &TConversionDriver::BatchEnded, [&](bool) {
            recorder.BatchEnd = Clock::now();
            QCoreApplication::quit();
        });
        QTimer::singleShot(0, [&] {
            recorder.BatchStart = Clock::now();
            converter.Driver.StartBatch();
        });
        QCoreApplication::exec();

        const QStringList errors = view.Errors;
        const qsizetype n = recorder.Sources.size();
        bool complete = errors.isEmpty() && n == files.size();
        for (const TSourceSpans& s : std::as_const(recorder.Sources))
            complete = complete && s.EncoderCpu >= 0 && s.EncoderRunning > s.ExtractionEnded &&
                       s.ExtractionEnded > s.Start;
        for (const QString& file : files)
            complete = complete && QFileInfo::exists(outDir + QLatin1Char('/') + QFileInfo(file).completeBaseName() +
                                                     QStringLiteral(".mp3"));
        if (!complete) {
            std::printf("the batch did not convert every source: %s\n", qPrintable(errors.join(QLatin1Char(' '))));
            status = 1;
        } else {
            double extraction = 0, build = 0, encoding = 0, encoderCpu = 0, handOver = 0, after = 0;
            for (qsizetype i = 0; i < n; ++i) {
                const TSourceSpans& s = recorder.Sources[i];
                extraction += Seconds(s.ExtractionEnded - s.Start);
                build += Seconds(s.BuildReturned - s.Start);
                handOver += Seconds(s.EncoderRunning - s.ExtractionEnded);
                encoding += Seconds(s.EncoderEnded - s.EncoderRunning);
                encoderCpu += s.EncoderCpu;
                after += Seconds((i + 1 < n ? recorder.Sources[i + 1].Start : recorder.BatchEnd) - s.EncoderEnded);
            }
            const double batch = Seconds(recorder.BatchEnd - recorder.BatchStart);
            const double start = Seconds(recorder.Sources.first().Start - recorder.BatchStart);
            const double overhead = batch - extraction - encoding;
            const double perSource = 1000.0 / double(n);
            std::printf("%lld sources, %.1f s of sound; lame%s at normal priority (Priority = 1)\n",
                  static_cast<long long>(n), double(sound) / 1e7, qPrintable(ComposeLameArguments(settings.Encoder)));
            std::printf("  adding the sources (each probed)        %8.3f s  %7.1f ms/source\n", add, add * perSource);
            std::printf("  batch                                   %8.3f s\n", batch);
            std::printf("  extraction (build -> end of stream)     %8.3f s  %7.1f ms/source\n", extraction, extraction * perSource);
            std::printf("    of which graph build, till playing    %8.3f s  %7.1f ms/source\n", build, build * perSource);
            std::printf("  encoding (lame started -> reaped)       %8.3f s  %7.1f ms/source\n", encoding, encoding * perSource);
            std::printf("    lame's own CPU time                   %8.3f s  %7.1f ms/source\n", encoderCpu, encoderCpu * perSource);
            std::printf("  overhead (batch - extraction - encoding)%8.3f s  %7.1f ms/source\n", overhead, overhead * perSource);
            std::printf("    hand-over (end of stream -> lame running) %8.1f ms/source\n", handOver * perSource);
            std::printf("    after lame (reaped -> next source)        %8.1f ms/source\n", after * perSource);
            std::printf("    batch start                               %8.1f ms\n", start * 1000.0);
            std::printf("RESULT sources=%lld sound_s=%.3f add_s=%.4f batch_s=%.4f extract_s=%.4f build_s=%.4f encode_s=%.4f "
                  "lamecpu_s=%.4f overhead_s=%.4f handover_s=%.4f after_s=%.4f start_s=%.4f\n",
                  static_cast<long long>(n), double(sound) / 1e7, add, batch, extraction, build, encoding, encoderCpu,
                  overhead, handOver, after, start);
        }
    }
    return status;
}

int ExtractOnly(const QStringList& files, const QString& wavDir)
{
    double total = 0;
    for (const QString& file : files) {
        const TSourceEntry entry{file, 0};
        TExtractionGraph graph;
        QEventLoop loop;
        QString failure;
        QObject::connect(&graph, &TExtractionGraph::EndOfStream, &loop, [&] { loop.quit(); });
        QObject::connect(&graph, &TExtractionGraph::StreamError, &loop, [&](quint64, const TFailure& failed) {
            failure = FailureText(failed);
            loop.quit();
        });
        QTimer::singleShot(std::chrono::minutes(10), &loop, [&] {
            failure = QStringLiteral("no end of stream after 10 minutes");
            loop.quit();
        });
        const Clock::time_point start = Clock::now();
        const TBuildResult built = graph.Build(entry);
        if (!built.Ok) failure = FailureText(built.Failure);
        else loop.exec();
        graph.Release();
        const double seconds = Seconds(Clock::now() - start);
        const QString target = wavDir + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral(".wav");
        QFile::remove(target);
        if (!failure.isEmpty() || !QFile::rename(built.WavPath, target)) {
            std::printf("%s: %s\n", qPrintable(file), qPrintable(failure.isEmpty() ? QStringLiteral("cannot move the WAV") : failure));
            if (!built.WavPath.isEmpty()) DeleteOwnTemporaryWav(built.WavPath);
            return 1;
        }
        total += seconds;
        std::printf("  %-40s %7.3f s\n", qPrintable(QFileInfo(file).fileName()), seconds);
    }
    std::printf("RESULT sources=%lld extract_s=%.4f\n", static_cast<long long>(files.size()), total);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Line by line, so a script sees each figure as it comes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    const QCommandLineOption extractTo(QStringLiteral("extract-to"), QStringLiteral("Only write the WAVs into <dir>."),
                                       QStringLiteral("dir"));
    const QCommandLineOption outDirOption(QStringLiteral("out-dir"), QStringLiteral("Write the MP3 files to <dir>."),
                                          QStringLiteral("dir"));
    parser.addOption(extractTo);
    parser.addOption(outDirOption);
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Sources."), QStringLiteral("FILE..."));
    parser.process(app);
    QStringList files;
    for (const QString& f : parser.positionalArguments()) files << QFileInfo(f).absoluteFilePath();
    if (files.isEmpty()) parser.showHelp(2);

    EnsureMediaFramework();
    int status = 0;
    if (parser.isSet(extractTo)) {
        status = ExtractOnly(files, QFileInfo(parser.value(extractTo)).absoluteFilePath());
    } else {
        // Settings, list and message-table files of a program folder of our own,
        // so the developer's settings are never touched.
        QTemporaryDir programDir;
        QTemporaryDir scratchOut;
        const QString outDir = parser.isSet(outDirOption) ? QFileInfo(parser.value(outDirOption)).absoluteFilePath()
                                                          : scratchOut.path();
        if (!programDir.isValid() || !QFileInfo(outDir).isDir()) {
            std::printf("no folder for the program's files or the MP3 files\n");
            return 1;
        }
        SetProgramFilePath(programDir.filePath(QStringLiteral("quillmere")));
        TSettings settings;
        InitSettings(settings);
        settings.Program.Priority = 1;  // lame at normal priority, as a user who wants speed sets it
        settings.Encoder.Bitrate = 128;
        settings.Encoder.Mode = 1;
        settings.Encoder.UseInputDir = false;
        settings.Encoder.OutDir = outDir + QLatin1Char('/');
        SaveSettings(settings);
        LoadMessageTables(settings.Program, QStringLiteral(QUILLMERE_SOURCE_DIR "/data/quillmere.dat"));
        status = RunBatch(settings, files, outDir);
    }
    gst_deinit();
    return status;
}
