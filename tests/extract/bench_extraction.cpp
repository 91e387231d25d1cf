// Prints how fast the probe and the extraction run (not a test: figures only).
// Usage: extract_bench [media files...]; without files it makes a 10-minute
// video (640x480 MPEG-4 + MP3) and a 10-minute MPEG-1 program stream with ffmpeg.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <gst/pbutils/pbutils.h>

#include "conversion/SourceList.h"
#include "extract/ExtractionGraph.h"
#include "extract/GstSupport.h"
#include "extract/MediaProbe.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// v is taken by value, so sorting leaves the caller's list alone; an even count takes the upper
// middle value, and an empty list gives 0.
double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Five probes of the same file, timed in milliseconds, with the median taken so that one slow or
// fast run does not decide.
double ProbeMs(const QString& path)
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        ProbeMedia(path);
        times << t.nsecsElapsed() / 1e6;
    }
    return Median(times);
}

// Times the GStreamer discoverer on the same file for comparison; one discoverer with a 5 s
// timeout serves all five runs and is released afterwards.
double DiscovererMs(const QString& path)
{
    GstDiscoverer* discoverer = gst_discoverer_new(5 * GST_SECOND, nullptr);
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), nullptr);
        times << t.nsecsElapsed() / 1e6;
        // info can be null when discovery fails, so it is released only when present.
        if (info) g_object_unref(info);
    }
    g_object_unref(discoverer);
    return Median(times);
}

// Returns the wall time from building the graph to end of stream in seconds, or -1 when the build
// fails, in which case *duration is left as it was.
double ExtractSeconds(const QString& path, qint64* duration)
{
    TExtractionGraph graph;
    QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
    QElapsedTimer t;
    t.start();
    const TBuildResult result = graph.Build({path, 0});
    if (!result.Ok) return -1;
    // Waits up to 600,000 ms; the result is not checked, so a run that never ends reports about
    // ten minutes.
    ended.wait(600000);
    graph.Stop();
    *duration = result.Duration;
    const double seconds = t.nsecsElapsed() / 1e9;
    // The WAV written by the extraction is removed so repeated runs do not fill the temporary
    // folder.
    DeleteOwnTemporaryWav(result.WavPath);
    return seconds;
}

// Changes the mpg123 decoder's rank, which GStreamer's autoplugging uses to choose a decoder; if
// the factory is not installed, nothing changes.
void SetMpg123Rank(int rank)
{
    if (GstElementFactory* f = gst_element_factory_find("mpg123audiodec")) {
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), guint(rank));
        gst_object_unref(f);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    EnsureMediaFramework();
    QStringList files = app.arguments().mid(1);
    QTemporaryDir dir;
    if (files.isEmpty()) {
        const QString avi = dir.filePath(QStringLiteral("long.avi"));
        const QString mpg = dir.filePath(QStringLiteral("long.mpg"));
        const QString picture = QStringLiteral("testsrc=size=640x480:rate=25:duration=600");
        const QString tone = QStringLiteral("sine=frequency=440:sample_rate=44100:duration=600");
        std::printf("making two 10-minute files...\n");
        std::fflush(stdout);
        for (const QStringList& args :
             {QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, picture, u"-f"_s, u"lavfi"_s, u"-i"_s, tone, u"-ac"_s, u"2"_s, u"-c:v"_s, u"mpeg4"_s,
                          u"-q:v"_s, u"10"_s, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, avi},
              QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, picture, u"-f"_s, u"lavfi"_s, u"-i"_s, tone, u"-ac"_s, u"2"_s, u"-c:v"_s, u"mpeg1video"_s,
                          u"-q:v"_s, u"10"_s, u"-c:a"_s, u"mp2"_s, u"-b:a"_s, u"192k"_s, u"-f"_s, u"mpeg"_s, mpg}}) {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s} + args);
            // The exit status is not checked, so a failed ffmpeg shows up only in the table's
            // figures.
            ffmpeg.waitForFinished(-1);
        }
        files << avi << mpg;
    }
    std::printf("%-28s %10s %12s %10s %14s %14s\n", "file", "probe ms", "discover ms", "length s", "extract s",
                "libav mp3 s");
    for (const QString& file : files) {
        qint64 duration = 0;
        const double probe = ProbeMs(file);
        const double discover = DiscovererMs(file);
        const double extract = ExtractSeconds(file, &duration);
        // Rank none keeps mpg123 out of autoplugging, so the second extraction decodes MP3 with
        // another decoder; the rank is then set back to one above marginal.
        SetMpg123Rank(GST_RANK_NONE);
        qint64 unused = 0;
        const double libav = ExtractSeconds(file, &unused);
        SetMpg123Rank(GST_RANK_MARGINAL + 1);
        // The duration is counted in units of 100 ns, so dividing by 1e7 gives seconds.
        std::printf("%-28s %10.1f %12.1f %10.1f %14.2f %14.2f\n", qPrintable(QFileInfo(file).fileName()), probe,
                    discover, duration / 1e7, extract, libav);
    }
    return 0;
}
