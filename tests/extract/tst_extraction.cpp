// The probe, the extraction graph and our WAV files, on real GStreamer
// pipelines with the generated media fixtures and the real lame.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/SourceList.h"
#include "encode/PartialOutput.h"
#include "extract/ExtractionGraph.h"
#include "extract/GstSupport.h"
#include "extract/MediaErrors.h"
#include "extract/MediaProbe.h"
#include "extract/StallWatch.h"
#include "extract/StatedStreams.h"
#include "extract/TemporaryWav.h"
#include "extract/WavHeader.h"
#include "extract/WavPlacement.h"
#include "extract/WavWriter.h"
#include "support/TestSupport.h"

namespace {

// Collects only the Text of each message, so a test can compare what would be shown with one
// QStringList literal and ignore every other field.
QStringList Texts(const QList<TMessage>& messages)
{
    QStringList texts;
    for (const TMessage& m : messages) texts << m.Text;
    return texts;
}

// Durations here are in 100-ns units, as the graph and probe report them: 10,000 units make a
// millisecond, so a 150 ms tolerance is 1,500,000 units.
constexpr qint64 kUnitsPerMs = 10000;
constexpr qint64 kFixtureLength = 25000000;   // 2.5 s

// What ReadWav finds in a WAV header. Valid is set only once both a fmt chunk and a data chunk are
// found; otherwise every other field stays zero.
struct TWavInfo {
    bool Valid = false;
    int Channels = 0;
    int Rate = 0;
    int Bits = 0;
    quint32 RiffSize = 0;
    quint32 DataSize = 0;
    qint64 FileSize = 0;
    // Assumes 2 bytes per sample, so it holds only for 16-bit data. Example: 2.5 s of 44.1 kHz
    // stereo is 441,000 bytes, and 441,000 × 10^7 / (44,100 × 2 × 2) gives 25,000,000 units. With
    // no channels or rate it returns 0 instead of dividing by zero.
    qint64 Duration() const { return Channels && Rate ? qint64(DataSize) * 10000000 / (qint64(Rate) * Channels * 2) : 0; }
};

// Reads only the first kWavHeaderSize bytes and walks the chunks inside them. A data chunk that
// starts beyond that prefix, or a RIFF/WAVE form that does not match, leaves the result invalid.
TWavInfo ReadWav(const QString& path)
{
    TWavInfo info;
    QFile file(path);
    char h[kWavHeaderSize];
    // A short read counts as a failure just as an open failure does, so a file smaller than our
    // header is never read as a WAV.
    if (!file.open(QIODevice::ReadOnly) || file.read(h, kWavHeaderSize) != kWavHeaderSize) return info;
    const auto id = [&](int at, const char* expected) { return std::memcmp(h + at, expected, 4) == 0; };
    if (!id(0, "RIFF") || !id(8, "WAVE")) return info;
    // The chunks in order: fmt and data, whatever comes before them.
    int fmt = -1;
    // Each step skips the 8-byte chunk head plus the chunk's stated size. A 28-byte JUNK chunk at
    // 12 puts the next chunk at 12 + 8 + 28 = 48. The walk stops before a chunk head would run
    // past the header.
    for (int at = 12; at + 8 <= kWavHeaderSize; at += 8 + int(qFromLittleEndian<quint32>(h + at + 4))) {
        // The fmt chunk is kept only if its bits-per-sample field (offset 22, 2 bytes) still lies
        // inside the header, hence the check that at + 24 fits.
        if (id(at, "fmt ") && at + 24 <= kWavHeaderSize) fmt = at;
        if (!id(at, "data")) continue;
        // A data chunk found before any fmt chunk leaves the result invalid instead of reading a
        // format from nowhere.
        if (fmt < 0) return info;
        info.Valid = true;
        info.RiffSize = qFromLittleEndian<quint32>(h + 4);
        // Format fields at their fixed places after the chunk head: channels at +10, sample rate
        // at +12 and bits per sample at +22.
        info.Channels = qFromLittleEndian<quint16>(h + fmt + 10);
        info.Rate = int(qFromLittleEndian<quint32>(h + fmt + 12));
        info.Bits = qFromLittleEndian<quint16>(h + fmt + 22);
        info.DataSize = qFromLittleEndian<quint32>(h + at + 4);
        // The real size on disk, so callers can check that the header's data and RIFF sizes agree
        // with what was written.
        info.FileSize = file.size();
        break;
    }
    return info;
}

// A source entry for a path with nothing probed yet. Tests that need stream details call TakeProbe
// on it afterwards.
TSourceEntry EntryFor(const QString& path) { return {path, 0}; }
// The source's usual WAV name beside it, where the extraction writes unless that name is taken.
QString UsualWav(const TSourceEntry& entry) { return WavPathFor(entry.SourcePath); }

// A RealMedia file whose properties chunk says it is 0 bytes long: the
// demuxer stops reading and waits for ever, with neither an error nor an end.
bool WriteStallingFile(const QString& path)
{
    // Starts from the RealMedia tone fixture, so the result is a well-formed file except for the
    // one field changed below.
    QFile tone(FixturePath(QStringLiteral("tone5.rm")));
    if (!tone.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = tone.readAll();
    const qsizetype properties = bytes.indexOf("PROP");
    if (properties < 0) return false;
    // Zeroes the four bytes after the first PROP id, which the comment above calls the chunk's
    // length. Everything else in the file stays byte for byte the same.
    bytes.replace(properties + 4, 4, QByteArray(4, '\0'));
    QFile file(path);
    // Succeeds only if every byte was written, so a half-written stalling file fails the caller's
    // QVERIFY instead of stalling for another reason.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The pitch of a 16-bit WAV's first channel, from its zero crossings (two per period).
double ToneFrequency(const QString& wavPath)
{
    const TWavInfo wav = ReadWav(wavPath);
    QFile file(wavPath);
    // The samples are taken to run from the data chunk's start to the end of the file, which is
    // where FileSize − DataSize points. Non-16-bit or invalid files yield 0.
    if (!wav.Valid || wav.Bits != 16 || !file.open(QIODevice::ReadOnly) || !file.seek(wav.FileSize - wav.DataSize)) return 0;
    const QByteArray data = file.readAll();
    const qsizetype frames = data.size() / (2 * wav.Channels);
    int crossings = 0;
    qint16 previous = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        // Reads the first channel only: each frame is 2 × Channels bytes, and its first two bytes
        // are channel one.
        const qint16 sample = qFromLittleEndian<qint16>(data.constData() + i * 2 * wav.Channels);
        // A crossing is a sign change between neighbouring samples. Zero counts as positive, so
        // silence gives no crossings.
        if (i > 0 && (previous < 0) != (sample < 0)) ++crossings;
        previous = sample;
    }
    // Two crossings per period. An 880 Hz tone over 2.5 s gives about 4,400 crossings, and 4,400 /
    // 2 / 2.5 = 880.
    return frames > 0 ? crossings / 2.0 / (double(frames) / wav.Rate) : 0;
}

// The descriptors of this process that point at the path.
int OpenDescriptorsOn(const QString& path)
{
    // Each entry in /proc/self/fd is a link to what the descriptor holds, so the path is
    // canonicalised before comparing against those targets.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // System keeps entries whose targets are pipes, sockets or other non-regular files, which
    // Files alone would leave out of the listing.
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        if (QFile::symLinkTarget(fds.filePath(fd)) == target) ++count;
    // Counts descriptors, not files: a path opened twice counts 2. The tests use this to tell a
    // held WAV (1) from a released one (0).
    return count;
}


// The permission bits of what stands at the path (links not followed); -1 when nothing does.
int ModeOf(const QString& path)
{
    // lstat describes a link itself, not its target. Masking with 07777 keeps the permission bits
    // and the set-id and sticky bits, so a comparison with 0600 or 0700 is exact.
    struct stat st{};
    // Returns -1 when the path does not exist or cannot be examined.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Changes the owner of the path itself, without following a link, and sets the group number equal
// to the user number. This needs privileges, which is why callers skip unless run as root.
bool ChangeOwner(const QString& path, uid_t uid)
{
    // True only when lchown succeeds.
    return ::lchown(QFile::encodeName(path).constData(), uid, gid_t(uid)) == 0;
}

// Someone who is not us, for files of another owner (only root can make them).
constexpr uid_t kOtherUser = 65534;

// The frames of a 16-bit stereo WAV whose left and right differ.
qint64 UnequalFrames(const QString& wavPath, qint64* frames)
{
    // Skips exactly kWavHeaderSize bytes, so this holds only for files whose header is ours. Each
    // 4-byte frame holds the left sample at +0 and the right at +2.
    const QByteArray data = ReadFile(wavPath).mid(kWavHeaderSize);
    // A trailing partial frame of 1–3 bytes is dropped by the integer division.
    const qint64 count = data.size() / 4;
    qint64 unequal = 0;
    for (qint64 i = 0; i < count; ++i)
        if (qFromLittleEndian<qint16>(data.constData() + 4 * i) != qFromLittleEndian<qint16>(data.constData() + 4 * i + 2))
            ++unequal;
    *frames = count;
    // The frame count comes back through the pointer, so a caller can tell "no unequal frames"
    // from "no frames at all".
    return unequal;
}

} // namespace

// Runs the extraction code on real pipelines. Most tests copy a fixture into dir_, let a
// TExtractionGraph write the WAV next to the copy, and then check that WAV with ReadWav.
class ExtractionTest : public QObject {
    Q_OBJECT

private:
    // Shared by every test in the run. Copied fixtures and their WAV files stay in it until the
    // object is destroyed.
    QTemporaryDir dir_;
    // Collects the messages the code would show the user; init clears it so each test sees only
    // its own messages.
    ScriptedPresenter presenter_;

    // A copy of a fixture in the temporary folder, where its WAV file goes.
    QString Copy(const QString& fixture, const QString& as = QString())
    {
        // Any copy left by an earlier test is removed first, because QFile::copy does not
        // overwrite an existing file.
        const QString target = dir_.filePath(as.isEmpty() ? fixture : as);
        QFile::remove(target);
        // A missing fixture aborts the whole run, since nearly every later step would fail for the
        // same reason.
        if (!QFile::copy(FixturePath(fixture), target)) qFatal("cannot copy fixture %s", qPrintable(fixture));
        return target;
    }

    // Builds, runs to the end and stops; the WAV file is then complete.
    TBuildResult Extract(TExtractionGraph& graph, const TSourceEntry& entry)
    {
        // The spies are made before Build, so a signal sent while Build runs is still counted.
        QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
        QSignalSpy failed(&graph, &TExtractionGraph::StreamError);
        const TBuildResult result = graph.Build(entry);
        if (result.Ok) {
            // Wrapped in a lambda because QTRY_VERIFY_WITH_TIMEOUT returns from its function on
            // failure, which needs a function returning void. A timeout after 20 s is recorded as
            // a test failure, but Extract still goes on to Stop.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(ended.count() + failed.count() > 0, 20000); }();
            if (!failed.isEmpty()) qWarning() << "stream error" << failed.first();
            // Stopping after the end or an error completes the WAV on disk. Only a failed Build
            // skips this step, since nothing was started.
            graph.Stop();
        }
        return result;
    }

private Q_SLOTS:
    // Fails at once when the fixtures were never generated, instead of letting every data row fail
    // on a missing file.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFileInfo::exists(FixturePath(QStringLiteral("clip.avi"))), "media fixtures not generated");
    }

    // Each test expects to start with no messages, so those from an earlier test must not be
    // counted against it.
    void init() { presenter_.Messages.clear(); }

    void probeReadsTheDuration_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<qint64>("duration");
        for (const char* name : {"clip.avi", "clip.wmv", "clip.wma", "clip.rm", "clip.rmvb", "clip.mpg", "clip.mpeg",
                                 "clip.dat", "audio-only.avi", "video-only.avi", "surround-5.1.avi", "mono-48k.wma"})
            QTest::newRow(name) << QString::fromLatin1(name) << kFixtureLength;
        // 2.52 s, which is 126 frames of 20 ms: the RealAudio tone is stored only in whole frames,
        // so it comes out longer than 2.5 s.
        QTest::newRow("clip.ra") << QStringLiteral("clip.ra") << qint64(25200000);   // whole 20 ms frames
    }

    void probeReadsTheDuration()
    {
        QFETCH(QString, fixture);
        QFETCH(qint64, duration);
        QElapsedTimer clock;
        clock.start();
        const TProbeResult probed = ProbeMedia(FixturePath(fixture));
        QVERIFY2(probed.Playable(), qPrintable(FailureText(*probed.Failure)));
        qInfo("probe %s: %lld ms", qPrintable(fixture), clock.elapsed());
        // Accepts up to 150 ms either way, so about 2.35–2.65 s for the 2.5 s fixtures.
        QVERIFY2(qAbs(probed.Duration - duration) <= 150 * kUnitsPerMs, qPrintable(QString::number(probed.Duration)));
        // Besides a duration, a playable result must carry a valid stamp.
        QVERIFY(probed.Stamp.IsValid());
    }

    // What the probe says of each kind of file: playable, or why not. A file
    // it could not look at is never called unsupported.
    void probeSaysWhatItFound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("reason");   // -1: playable
        using R = TFailureReason;
        QTest::newRow("good file") << QStringLiteral("good") << -1;
        QTest::newRow("vanished file") << QStringLiteral("vanished") << int(R::NotFound);
        QTest::newRow("folder") << QStringLiteral("folder") << int(R::NotRegularFile);
        QTest::newRow("FIFO") << QStringLiteral("fifo") << int(R::NotRegularFile);
        QTest::newRow("unreadable") << QStringLiteral("unreadable") << int(R::Unreadable);
        QTest::newRow("random bytes") << QStringLiteral("random") << int(R::UnsupportedFormat);
        QTest::newRow("stalls") << QStringLiteral("stall") << int(R::ProbeStalled);
    }

    void probeSaysWhatItFound()
    {
        QFETCH(QString, kind);
        QFETCH(int, reason);
        // Every kind is given an .avi name, so the verdict must come from what is at the path,
        // never from the extension.
        const QString path = dir_.filePath(QStringLiteral("probed-") + kind + QStringLiteral(".avi"));
        // The vanished kind creates nothing, so the probe finds no file at the path.
        if (kind == QLatin1String("good")) {
            QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("unreadable")) {
            // root can read a file even without read permission, so the test cannot make an
            // unreadable file there.
            if (::geteuid() == 0) QSKIP("root reads every file: an unreadable file cannot be made");
            QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), path));
            // Leaves only the owner's write bit, so opening for reading fails with a permission
            // error.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        } else if (kind == QLatin1String("random")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            // A fixed seed with three shift-xor steps per byte, so every run writes the same 64
            // KiB of noise.
            quint32 x = 2463534242u;
            for (char& c : bytes) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                c = char(x);
            }
            file.write(bytes);
        } else if (kind == QLatin1String("stall")) {
            QVERIFY(WriteStallingFile(path));
        }
        QElapsedTimer clock;
        clock.start();
        const TProbeResult probed = ProbeMedia(path);
        // One text for the log and for failure output, holding the reason code and text or just
        // "playable".
        const QString said = probed.Failure ? FailureCode(probed.Failure->Reason) + QStringLiteral(": ") + FailureText(*probed.Failure)
                                            : QStringLiteral("playable");
        qInfo("%s: %s after %lld ms", qPrintable(kind), qPrintable(said), clock.elapsed());
        if (reason < 0) {
            QVERIFY2(probed.Playable(), qPrintable(said));
            QVERIFY(probed.Duration > 0 && !probed.AudioStreams.isEmpty());
            return;
        }
        // The reason must match, and the failure must name the path that was probed, not another
        // one.
        QVERIFY2(probed.Failure && int(probed.Failure->Reason) == reason, qPrintable(said));
        QCOMPARE(probed.Failure->Path, path);
    }

    // Time running out means the probe could not find out, not that the file
    // cannot play; and it leaves nothing running.
    void probeOutOfTimeCouldNotFindOut()
    {
        TProbeLimits limits;
        // Zero limits run the time out at once, so the probe cannot finish its decode.
        limits.NoProgress = std::chrono::milliseconds(0);
        limits.Total = std::chrono::milliseconds(0);
        // Its header would settle it without decoding: decoded here, as a file whose header does not.
        limits.ReadHeaders = false;
        const TProbeResult probed = ProbeMedia(FixturePath(QStringLiteral("clip.avi")), limits);
        QVERIFY(probed.Failure);
        // Must count as "could not find out", which the comment above keeps apart from a file that
        // cannot play.
        QVERIFY2(CouldNotFindOut(*probed.Failure), qPrintable(FailureCode(probed.Failure->Reason)));
        QCOMPARE(probed.Failure->Reason, TFailureReason::ProbeStalled);
        // Checks that the timed-out probe left no pipeline running behind it.
        QVERIFY(!PipelineAbandoned());
    }

    // A plugin GStreamer could not load for want of descriptors leaves only a
    // warning behind, and an element that is not there: the file it would have
    // read is short of descriptors, even once they are back, never unsupported.
    void pluginNotLoadedForAShortageIsAShortage()
    {
        // The framework must be started before the warning is logged, or its log handling would
        // not see it.
        EnsureMediaFramework();
        // A watch made before the warning sees it; the one made after does not. Classifying the
        // same error with each shows that the warning alone changes the verdict.
        const TShortageWatch during;
        // Logs the message GStreamer would give when loading a plugin fails with EMFILE.
        g_log("GStreamer", G_LOG_LEVEL_WARNING, "Failed to load plugin '%s': %s: cannot open shared object file: %s",
              "/lib/x.so", "/lib/x.so", std::strerror(EMFILE));
        const TShortageWatch after;
        GError* typeNotFound = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND, "no type");
        // A type-not-found stream error is what an element that never loaded would cause.
        const TFailure seen = ClassifyMediaError(typeNotFound, nullptr, false, during);
        const TFailure unseen = ClassifyMediaError(typeNotFound, nullptr, false, after);
        g_error_free(typeNotFound);
        QCOMPARE(seen.Reason, TFailureReason::OutOfResources);
        // The detail is the system's own text for EMFILE, so the user is told about too many open
        // files.
        QCOMPARE(seen.Detail, qt_error_string(EMFILE));
        QCOMPARE(unseen.Reason, TFailureReason::UnsupportedFormat);
    }

    // A header that states the length and streams is read instead of decoded,
    // and says what decoding says; other files are left to decoding.
    void headerSaysWhatDecodingSays_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("stated");
        for (const char* name : {"clip.wma", "clip.wmv", "mono-48k.wma", "tagged.wma", "in-flac.flac", "in-mp3.mp3",
                                 "in-vorbis.ogg", "mono-noise.ogg", "in-opus.opus", "pcm.wav", "clip.avi", "surround-5.1.avi",
                                 "audio-only.avi"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        for (const char* name : {"two-audio.avi", "truncated.avi", "two-tracks.mkv", "in-aac.m4a", "clip.mpg", "clip.rm"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void headerSaysWhatDecodingSays()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, stated);
        QString path = FixturePath(fixture);
        // The WAV is built here rather than kept as a fixture. Its size is 44,100 × 4 bytes × 1.5
        // = 264,600 bytes.
        if (fixture == QLatin1String("pcm.wav")) {
            // 1.5 s of 16-bit stereo silence at 44.1 kHz.
            path = dir_.filePath(fixture);
            const quint32 data = 44100 * 4 * 3 / 2;
            QByteArray wav("RIFF");
            const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
            const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
            // The RIFF size counts everything after its own field: 4 for WAVE, 24 for the fmt
            // chunk, 8 for the data chunk head, and then the data.
            u32(36 + data);
            wav += "WAVEfmt ";
            // fmt fields in order: size 16, format 1 (PCM), 2 channels, 44,100 Hz, 176,400 bytes
            // per second, block align 4, and 16 bits.
            u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
            wav += "data";
            u32(data);
            wav += QByteArray(qsizetype(data), '\0');
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size());
        }
        // Checks whether the header alone can state the streams; the rows marked false rely on
        // decoding.
        QCOMPARE(ReadStatedStreams(path).has_value(), stated);
        const TProbeResult read = ProbeMedia(path);
        TProbeLimits decodeAll;
        decodeAll.ReadHeaders = false;
        // The same file probed with header reading turned off, to compare header facts with
        // decoded facts.
        const TProbeResult decoded = ProbeMedia(path, decodeAll);
        QVERIFY2(read.Playable() && decoded.Playable(), qPrintable(FailureText(*(read.Failure ? read.Failure : decoded.Failure))));
        // Header and decode durations may differ by at most 50 ms, and the streams must agree in
        // order, codec, channels and number.
        QVERIFY2(qAbs(read.Duration - decoded.Duration) <= 50 * kUnitsPerMs,
                 qPrintable(QStringLiteral("%1 read, %2 decoded").arg(read.Duration).arg(decoded.Duration)));
        QCOMPARE(read.AudioStreams.size(), decoded.AudioStreams.size());
        for (qsizetype i = 0; i < read.AudioStreams.size(); ++i) {
            QCOMPARE(read.AudioStreams[i].Codec, decoded.AudioStreams[i].Codec);
            QCOMPARE(read.AudioStreams[i].Channels, decoded.AudioStreams[i].Channels);
            QCOMPARE(read.AudioStreams[i].Number, decoded.AudioStreams[i].Number);
        }
    }

    // The graph decodes the stream the probe named by its id, whatever its
    // place in the entry's list.
    void graphPicksTheAudioStreamByItsId()
    {
        TSourceEntry entry = EntryFor(Copy(QStringLiteral("two-tracks.mkv")));
        // Fills the entry's stream list from a real probe, so the ids are the ones the probe gave
        // the streams.
        TakeProbe(entry, ProbeMedia(entry.SourcePath));
        QCOMPARE(entry.AudioStreams.size(), 2);
        QVERIFY(!entry.AudioStreams[0].Id.isEmpty() && entry.AudioStreams[0].Id != entry.AudioStreams[1].Id);
        // Listed the other way round, the first is the French stream, at 880 Hz.
        std::swap(entry.AudioStreams[0], entry.AudioStreams[1]);
        entry.AudioChoice = 1;
        TExtractionGraph graph;
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        const double pitch = ToneFrequency(UsualWav(entry));
        // The pitch must lie within 40 Hz of 880, so 840–920 Hz.
        QVERIFY2(std::abs(pitch - 880) < 40, qPrintable(QString::number(pitch)));
        // The WAV is released before it is deleted, since DeleteOwnTemporaryWav refuses a file
        // that is still held.
        graph.Release();
        QVERIFY(DeleteOwnTemporaryWav(UsualWav(entry)));
    }

    void everyFormatExtractsAWavLameEncodes_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("length");   // of the tone in the file
        QTest::newRow("avi") << QStringLiteral("clip.avi") << 2 << 44100 << kFixtureLength;
        QTest::newRow("wmv") << QStringLiteral("clip.wmv") << 2 << 44100 << kFixtureLength;
        QTest::newRow("wma") << QStringLiteral("clip.wma") << 2 << 44100 << kFixtureLength;
        QTest::newRow("rm") << QStringLiteral("clip.rm") << 2 << 44100 << kFixtureLength;
        QTest::newRow("rmvb") << QStringLiteral("clip.rmvb") << 2 << 48000 << kFixtureLength;
        QTest::newRow("ra") << QStringLiteral("clip.ra") << 1 << 8000 << qint64(25200000);
        QTest::newRow("mpg") << QStringLiteral("clip.mpg") << 2 << 44100 << kFixtureLength;
        QTest::newRow("mpeg") << QStringLiteral("clip.mpeg") << 2 << 48000 << kFixtureLength;
        QTest::newRow("vcd dat") << QStringLiteral("clip.dat") << 2 << 44100 << kFixtureLength;
        QTest::newRow("audio only") << QStringLiteral("audio-only.avi") << 2 << 44100 << kFixtureLength;
        // Six channels come out as two.
        QTest::newRow("5.1 downmixed") << QStringLiteral("surround-5.1.avi") << 2 << 44100 << kFixtureLength;
        QTest::newRow("48 kHz mono") << QStringLiteral("mono-48k.wma") << 1 << 48000 << kFixtureLength;
        // A 96 kHz mono source comes out at 48 kHz, so the rate is capped and not copied from the
        // source.
        QTest::newRow("96 kHz resampled") << QStringLiteral("hires-96k.avi") << 1 << 48000 << kFixtureLength;
        QTest::newRow("first of two audio streams") << QStringLiteral("two-audio.avi") << 2 << 44100 << kFixtureLength;
    }

    void everyFormatExtractsAWavLameEncodes()
    {
        QFETCH(QString, fixture);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(qint64, length);
        const TSourceEntry entry = EntryFor(Copy(fixture));
        TExtractionGraph graph;
        QElapsedTimer clock;
        clock.start();
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        qInfo("extract %s: %lld ms", qPrintable(fixture), clock.elapsed());

        const TWavInfo wav = ReadWav(UsualWav(entry));
        QVERIFY(wav.Valid);
        QVERIFY(IsOwnTemporaryWav(UsualWav(entry)));
        QCOMPARE(wav.Bits, 16);
        QCOMPARE(wav.Channels, channels);
        QCOMPARE(wav.Rate, rate);
        // The header's data size must cover every byte after the header, and the RIFF size must
        // equal the file size minus its first 8 bytes; a reader relies on both.
        QCOMPARE(qint64(wav.DataSize), wav.FileSize - kWavHeaderSize);
        QCOMPARE(qint64(wav.RiffSize), wav.FileSize - 8);
        // The WAV's own length is held to 50 ms, tighter than the container's figure checked next.
        QVERIFY2(qAbs(wav.Duration() - length) <= 50 * kUnitsPerMs, qPrintable(QString::number(wav.Duration())));
        // The container's own figure, which the progress display divides by, is rougher.
        QVERIFY2(qAbs(result.Duration - length) <= 150 * kUnitsPerMs, qPrintable(QString::number(result.Duration)));

        const QString mp3 = dir_.filePath(QFileInfo(fixture).completeBaseName() + QStringLiteral(".mp3"));
        QProcess lame;
        // The external lame binary must be found on PATH; the test fails if it cannot encode the
        // WAV.
        lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), UsualWav(entry), mp3});
        QVERIFY(lame.waitForFinished(30000));
        QCOMPARE(lame.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lame.exitCode(), 0);
        // More than 1,000 bytes shows that lame wrote real frames, not just a header.
        QVERIFY(QFileInfo(mp3).size() > 1000);
        // A normal extraction shows the user nothing.
        QVERIFY(presenter_.Messages.isEmpty());
    }

    void failuresGiveTheirText_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("brief");
        // The texts are compared exactly, including the CR LF in the middle, so a change in
        // wording fails here.
        QTest::newRow("video only") << QStringLiteral("video-only.avi") << QStringLiteral("File doesn't have audio or audio format unsupported\r\n, Please install proper CODEC first!") << QStringLiteral("no audio track");
        QTest::newRow("not media") << QStringLiteral("not-media.avi") << QStringLiteral("File Format unsupported, Please install proper CODEC first!")
                                   << QStringLiteral("unsupported format");
        // A platform limit: rmdemux knows RealAudio 14.4 only in the old ".ra" form.
        QTest::newRow("RealAudio 14.4 in RealMedia") << QStringLiteral("ra144-video.rm") << QStringLiteral("File doesn't have audio or audio format unsupported\r\n, Please install proper CODEC first!")
                                                     << QStringLiteral("no audio track");
    }

    void failuresGiveTheirText()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, text);
        QFETCH(QString, brief);
        const TSourceEntry entry = EntryFor(Copy(fixture));
        TExtractionGraph graph;
        // Build is called directly, not through Extract, because a failing build is expected here.
        const TBuildResult result = graph.Build(entry);
        QVERIFY(!result.Ok);
        QCOMPARE(FailureText(result.Failure), text);
        QCOMPARE(FailureBrief(result.Failure), brief);
        // A failed build leaves no pipeline running and no WAV file at the usual name.
        QVERIFY(!graph.IsRunning());
        QVERIFY2(!PathExists(UsualWav(entry)), "a failed build leaves no WAV file");
        QVERIFY(presenter_.Messages.isEmpty());
    }

    // What cannot be opened says why, and names the source.
    void unopenableSourcesGiveTheirReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("reason");
        using R = TFailureReason;
        QTest::newRow("vanished") << QStringLiteral("vanished") << int(R::NotFound);
        QTest::newRow("a named pipe") << QStringLiteral("fifo") << int(R::NotRegularFile);
        QTest::newRow("a folder") << QStringLiteral("folder") << int(R::NotRegularFile);
        QTest::newRow("a path over 4096 bytes") << QStringLiteral("long") << int(R::PathTooLong);
        QTest::newRow("unreadable") << QStringLiteral("unreadable") << int(R::Unreadable);
        QTest::newRow("AVI audio with no channels") << QStringLiteral("channels") << int(R::DamagedHeader);
        QTest::newRow("AVI audio at rate 0") << QStringLiteral("rate") << int(R::DamagedHeader);
    }

    void unopenableSourcesGiveTheirReason()
    {
        QFETCH(QString, kind);
        QFETCH(int, reason);
        QString source = dir_.filePath(kind + QStringLiteral(".avi"));
        if (kind == QStringLiteral("fifo")) QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
        if (kind == QStringLiteral("folder")) QVERIFY(QDir().mkpath(source));
        // The source path is replaced by one longer than 4,096 bytes, and no file is made there.
        if (kind == QStringLiteral("long")) source = dir_.path() + QString(4100, u'x') + QStringLiteral(".avi");
        if (kind == QStringLiteral("unreadable")) {
            if (::geteuid() == 0) QSKIP("root reads every file");
            // The mono-8k fixture is copied under the name source already holds, since the copy
            // goes into dir_ as kind + ".avi".
            Copy(QStringLiteral("mono-8k.avi"), kind + QStringLiteral(".avi"));
            QVERIFY(QFile::setPermissions(source, QFile::WriteOwner));
        }
        if (kind == QStringLiteral("channels") || kind == QStringLiteral("rate")) {
            QByteArray bytes = ReadFile(FixturePath(QStringLiteral("mono-8k.avi")));
            // WAVEFORMATEX after the audio stream's "strf": tag, channels, sample rate.
            const qsizetype format = bytes.indexOf("strf", bytes.indexOf("auds")) + 8;
            QVERIFY(format > 8);
            // Channels are the 2 bytes after the 2-byte format tag; the sample rate is the 4 bytes
            // after those.
            if (kind == QStringLiteral("channels")) bytes.replace(format + 2, 2, QByteArray(2, '\0'));
            else bytes.replace(format + 4, 4, QByteArray(4, '\0'));
            WriteFile(source, bytes);
        }
        TExtractionGraph graph;
        const TBuildResult result = graph.Build(EntryFor(source));
        QVERIFY(!result.Ok);
        QVERIFY2(result.Failure.Reason == TFailureReason(reason), qPrintable(FailureText(result.Failure)));
        QCOMPARE(result.Failure.Path, source);
        // The text the user sees must contain the full source path, not only the structured
        // failure.
        QVERIFY2(FailureText(result.Failure).contains(source), qPrintable(FailureText(result.Failure)));
    }

    // The started build hands its outcome over later, on this thread: the call
    // itself never waits for the source to open.
    void startedBuildRunsToItsWav()
    {
        const TSourceEntry entry = EntryFor(Copy(QStringLiteral("clip.wmv"), QStringLiteral("started.wmv")));
        TExtractionGraph graph;
        QSignalSpy built(&graph, &TExtractionGraph::Built);
        QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
        // StartBuild returns the job id at once and also records it as the graph's current Job;
        // later signals carry this id.
        const quint64 job = graph.StartBuild(entry);
        QCOMPARE(job, graph.Job());
        // Right after the call the graph is building, not running, and nothing has been reported.
        QVERIFY(graph.IsBuilding());
        QVERIFY(!graph.IsRunning());
        QVERIFY(built.isEmpty());
        QVERIFY(built.wait(20000));
        QCOMPARE(built.count(), 1);
        // The Built signal's arguments are the job id and then the TBuildResult.
        QCOMPARE(built.first().at(0).toULongLong(), job);
        const auto result = built.first().at(1).value<TBuildResult>();
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        // The result names where the WAV is being written: the usual name beside the copied
        // source.
        QCOMPARE(result.WavPath, UsualWav(entry));
        QVERIFY(qAbs(result.Duration - kFixtureLength) <= 150 * kUnitsPerMs);
        QVERIFY(!graph.IsBuilding());
        QVERIFY(graph.IsRunning());
        QVERIFY(ended.wait(20000));
        QCOMPARE(ended.first().at(0).toULongLong(), job);
        graph.Stop();
        const TWavInfo wav = ReadWav(UsualWav(entry));
        QVERIFY(wav.Valid);
        QVERIFY2(qAbs(wav.Duration() - kFixtureLength) <= 50 * kUnitsPerMs, qPrintable(QString::number(wav.Duration())));
        // Running to the end and stopping must not send Built a second time.
        QCOMPARE(built.count(), 1);
    }

    // Uses the same rows as the direct build, so both paths must give the same failure texts.
    void startedBuildFailuresGiveTheirText_data() { failuresGiveTheirText_data(); }

    void startedBuildFailuresGiveTheirText()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, text);
        const TSourceEntry entry = EntryFor(Copy(fixture));
        TExtractionGraph graph;
        QSignalSpy built(&graph, &TExtractionGraph::Built);
        const quint64 job = graph.StartBuild(entry);
        QVERIFY(built.isEmpty());
        QVERIFY(built.wait(20000));
        QCOMPARE(built.first().at(0).toULongLong(), job);
        const auto result = built.first().at(1).value<TBuildResult>();
        QVERIFY(!result.Ok);
        QCOMPARE(FailureText(result.Failure), text);
        QVERIFY(!graph.IsRunning());
        QVERIFY(!graph.IsBuilding());
        // A failed started build leaves no pipeline and no descriptor open on the source.
        QVERIFY(graph.Pipeline() == nullptr);
        QVERIFY2(!PathExists(UsualWav(entry)), "a failed build leaves no WAV file");
        QCOMPARE(OpenDescriptorsOn(entry.SourcePath), 0);
        QVERIFY(presenter_.Messages.isEmpty());
    }

    // Fails before any graph exists: still reported later, never from inside the call.
    void startedBuildOfVanishedSourceFails()
    {
        TExtractionGraph graph;
        QSignalSpy built(&graph, &TExtractionGraph::Built);
        const QString source = dir_.filePath(QStringLiteral("vanished-started.avi"));
        // The path was never created, so the build fails before any pipeline is made.
        const quint64 job = graph.StartBuild(EntryFor(source));
        QVERIFY(built.isEmpty());
        QVERIFY(built.wait(20000));
        QCOMPARE(built.first().at(0).toULongLong(), job);
        const auto result = built.first().at(1).value<TBuildResult>();
        QVERIFY(!result.Ok);
        // The failure is still delivered through Built, with the brief "not found", and no WAV is
        // created for the source.
        QCOMPARE(FailureBrief(result.Failure), QStringLiteral("not found"));
        QVERIFY(!PathExists(WavPathFor(source)));
    }

    // A build stopped before it settles reports nothing and leaves nothing running.
    void stoppedStartedBuildReportsNothing()
    {
        const TSourceEntry entry = EntryFor(Copy(QStringLiteral("clip.avi"), QStringLiteral("stopped-start.avi")));
        TExtractionGraph graph;
        QSignalSpy built(&graph, &TExtractionGraph::Built);
        QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
        graph.StartBuild(entry);
        // Stop right after StartBuild, before the build could report back.
        graph.Stop();
        QVERIFY(!graph.IsBuilding());
        // A second graph's full run gives the first one's queued calls every chance to arrive.
        TExtractionGraph other;
        // This runs the event loop for a whole extraction, so any queued calls from the stopped
        // graph would arrive by the time it ends.
        QVERIFY(Extract(other, EntryFor(Copy(QStringLiteral("clip.mpg"), QStringLiteral("meanwhile.mpg")))).Ok);
        QCoreApplication::processEvents();
        QVERIFY(built.isEmpty());
        QVERIFY(ended.isEmpty());
        QVERIFY(!graph.IsRunning());
        QCOMPARE(OpenDescriptorsOn(entry.SourcePath), 0);
        // Stopping leaves the WAV created for the stopped build held by the graph. Taking and
        // closing it lets DeleteOwnTemporaryWav remove it.
        graph.TakeWavFile().Close();
        QVERIFY(DeleteOwnTemporaryWav(UsualWav(entry)));
    }

    // Graphs running side by side, as the driver runs one per job: each writes
    // its own source to its own WAV and reports under its own stamps.
    void twoGraphsRunAtOnce()
    {
        const TSourceEntry first = EntryFor(Copy(QStringLiteral("clip.avi"), QStringLiteral("side-a.avi")));
        const TSourceEntry second = EntryFor(Copy(QStringLiteral("mono-48k.wma"), QStringLiteral("side-b.wma")));
        TExtractionGraph a, b;
        QSignalSpy builtA(&a, &TExtractionGraph::Built), builtB(&b, &TExtractionGraph::Built);
        QSignalSpy endedA(&a, &TExtractionGraph::EndOfStream), endedB(&b, &TExtractionGraph::EndOfStream);
        QSignalSpy failedA(&a, &TExtractionGraph::StreamError), failedB(&b, &TExtractionGraph::StreamError);
        // Both builds are started before either is waited on, so the two graphs run at the same
        // time.
        const quint64 jobA = a.StartBuild(first);
        const quint64 jobB = b.StartBuild(second);
        QTRY_VERIFY_WITH_TIMEOUT(builtA.count() == 1 && builtB.count() == 1, 20000);
        QVERIFY2(builtA.first().at(1).value<TBuildResult>().Ok, qPrintable(FailureText(builtA.first().at(1).value<TBuildResult>().Failure)));
        QVERIFY2(builtB.first().at(1).value<TBuildResult>().Ok, qPrintable(FailureText(builtB.first().at(1).value<TBuildResult>().Failure)));
        QVERIFY(a.IsRunning() && b.IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(endedA.count() == 1 && endedB.count() == 1, 20000);
        QVERIFY(failedA.isEmpty() && failedB.isEmpty());
        // Each end is reported with that graph's own job id.
        QCOMPARE(endedA.first().at(0).toULongLong(), jobA);
        QCOMPARE(endedB.first().at(0).toULongLong(), jobB);
        a.Stop();
        b.Stop();
        const TWavInfo wavA = ReadWav(UsualWav(first)), wavB = ReadWav(UsualWav(second));
        QVERIFY(wavA.Valid && wavB.Valid);
        // Each WAV's format matches its own source: stereo 44.1 kHz for the AVI and mono 48 kHz
        // for the WMA.
        QCOMPARE(wavA.Channels, 2);
        QCOMPARE(wavA.Rate, 44100);
        QCOMPARE(wavB.Channels, 1);
        QCOMPARE(wavB.Rate, 48000);
        for (const TWavInfo& wav : {wavA, wavB})
            QVERIFY2(qAbs(wav.Duration() - kFixtureLength) <= 50 * kUnitsPerMs, qPrintable(QString::number(wav.Duration())));
    }

    void truncatedSourceEndsShort()
    {
        const TSourceEntry entry = EntryFor(Copy(QStringLiteral("truncated.avi")));
        TExtractionGraph graph;
        // A source cut short still builds and runs to an end.
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        const TWavInfo wav = ReadWav(UsualWav(entry));
        QVERIFY(wav.Valid);
        // The WAV holds some audio, but less than the full 2.5 s.
        QVERIFY(wav.Duration() > 0 && wav.Duration() < kFixtureLength);
    }

    // Audio that stops coming near the expected end is the end of the sound;
    // anywhere else, for long enough, a stall.
    void stallVerdicts_data()
    {
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<qint64>("position");   // 100-ns units, of a 20 s source
        QTest::addColumn<bool>("endSent");
        QTest::addColumn<int>("verdict");
        // One second in 100-ns units, so 19 * s + s / 2 is 19.5 s into a 20 s source.
        const qint64 s = 10000000;
        QTest::newRow("flowing") << 100 << 5 * s << false << int(TStallVerdict::Flowing);
        QTest::newRow("quiet near the end") << 5000 << 19 * s + s / 2 << false << int(TStallVerdict::EndOfSound);
        // With the end already sent, a quiet stretch near the end is not a second end of sound.
        QTest::newRow("quiet near the end, ended already") << 5000 << 19 * s + s / 2 << true << int(TStallVerdict::Flowing);
        QTest::newRow("quiet in the middle") << 5000 << 10 * s << false << int(TStallVerdict::Flowing);
        QTest::newRow("stalled in the middle") << 60000 << 10 * s << false << int(TStallVerdict::Stalled);
        QTest::newRow("stalled after the end was sent") << 60000 << 19 * s + s / 2 << true << int(TStallVerdict::Stalled);
    }

    void stallVerdicts()
    {
        QFETCH(int, quietMs);
        QFETCH(qint64, position);
        QFETCH(bool, endSent);
        QFETCH(int, verdict);
        // Uses the default TStallLimits, so the rows fix where the defaults draw the lines. For
        // example, 5 s of quiet at 10 s counts as flowing, but 60 s there counts as a stall.
        QCOMPARE(int(JudgeStall(std::chrono::milliseconds(quietMs), position, 20 * qint64(10000000), endSent, TStallLimits{})),
                 verdict);
    }

    // Whatever holds the WAV's name beside the source (the user's own WAV, a
    // folder, a link, a pipe), the source converts under another name beside
    // it, one every run gives this source, and the other file stays as it was.
    void takenWavNameGetsAnotherName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << QStringLiteral("file");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("symlink to a file") << QStringLiteral("symlink");
        QTest::newRow("symlink to our own WAV") << QStringLiteral("symlink-own");
        QTest::newRow("dangling symlink") << QStringLiteral("dangling");
        QTest::newRow("fifo") << QStringLiteral("fifo");
    }

    void takenWavNameGetsAnotherName()
    {
        QFETCH(QString, kind);
        // A folder of its own, so the usual WAV name and the link target start out free.
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("name.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        const TSourceEntry entry = EntryFor(source);
        const QString target = folder.filePath(QStringLiteral("target.wav"));
        const QByteArray content("a WAV file of the user's own, not ours");
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(UsualWav(entry)));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(UsualWav(entry)).constData(), 0600), 0);
        } else {
            QFile file(kind == QLatin1String("file") ? UsualWav(entry) : target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // For symlink-own, the target holds a header as MakeWavHeader makes it. Even a link to
            // a file that reads as ours must not be written through.
            file.write(kind == QLatin1String("symlink-own") ? MakeWavHeader({2, 44100}, 0) : content);
            file.close();
            // For the dangling case, the target is deleted after writing, leaving the link
            // pointing nowhere.
            if (kind == QLatin1String("dangling")) QFile::remove(target);
            if (kind != QLatin1String("file")) QVERIFY(QFile::link(target, UsualWav(entry)));
        }
        const QByteArray before = kind == QLatin1String("file") ? ReadFile(UsualWav(entry)) : ReadFile(target);

        TExtractionGraph graph;
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        QCOMPARE(QFileInfo(result.WavPath).absolutePath(), QFileInfo(UsualWav(entry)).absolutePath());
        // The other name is the one FallbackWavName gives, so every run picks the same name for
        // this source.
        QCOMPARE(QFileInfo(result.WavPath).fileName(), FallbackWavName(source, UsualWav(entry)));
        // More than 2 s of audio in the fallback WAV shows the whole tone was written there.
        QVERIFY(ReadWav(result.WavPath).Duration() > 20000000);
        graph.Release();
        QVERIFY(DeleteOwnTemporaryWav(result.WavPath));

        const QFileInfo after(UsualWav(entry));
        if (kind == QLatin1String("folder")) {
            QVERIFY(after.isDir());
        } else if (kind == QLatin1String("fifo")) {
            struct stat st {};
            QVERIFY(::lstat(QFile::encodeName(UsualWav(entry)).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        } else if (kind == QLatin1String("file")) {
            QVERIFY(after.isFile() && !after.isSymLink());
            QCOMPARE(ReadFile(UsualWav(entry)), before);
        } else {
            // Links are left as links to the same target, whose content is unchanged.
            QVERIFY(after.isSymLink());
            QCOMPARE(after.symLinkTarget(), target);
            QCOMPARE(ReadFile(target), before);
        }
    }

    void ownLeftoverIsReplaced()
    {
        const TSourceEntry entry = EntryFor(Copy(QStringLiteral("clip.wma"), QStringLiteral("leftover.wma")));
        {
            // Destroying the object at the end of the block closes the file without finishing it,
            // leaving only the created file.
            TOwnWavFile leftover;   // as a crash would leave it: marked, nothing else
            QCOMPARE(leftover.Create(UsualWav(entry)), TOwnWavFile::TCreateResult::Created);
        }
        QVERIFY(IsOwnTemporaryWav(UsualWav(entry)));
        TExtractionGraph graph;
        // The leftover at the usual name is replaced without any message to the user.
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        QVERIFY(presenter_.Messages.isEmpty());
        QVERIFY(ReadWav(UsualWav(entry)).Duration() > 20000000);
    }

    void upperCaseWavSourceFailsUntouched()
    {
        // A WAV file made by hand (no mark of ours), chosen under an upper-case name.
        const QString source = dir_.filePath(QStringLiteral("Song.WAV"));
        // Swapping the qlmr chunk id for junk removes the mark of ours, so the file reads as the
        // user's own WAV.
        const QByteArray content = MakeWavHeader({2, 44100}, 0).replace("qlmr", "junk");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const TSourceEntry entry = EntryFor(source);
        // The source's usual WAV name is the source itself, so writing there would overwrite it.
        QVERIFY(IsUnderItsWavName(source));

        TExtractionGraph graph;
        const TBuildResult result = graph.Build(entry);
        QVERIFY(!result.Ok);
        // Exactly two messages, in this order. The first starts with the source path.
        QCOMPARE(Texts(FailureMessages(result.Failure)),
                 (QStringList{source + QStringLiteral(" 占用中！"), QStringLiteral("Unknow Error!")}));
        // The source's bytes must be unchanged after the failed build.
        QCOMPARE(ReadFile(source), content);
    }

    void awkwardNamesWork_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << QStringLiteral("a clip with blanks.avi");
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\".avi");
        QTest::newRow("hash and question mark") << QStringLiteral("take #2?.avi");
        QTest::newRow("non-ASCII") << QStringLiteral("Übung für Größe 音楽.avi");
    }

    void awkwardNamesWork()
    {
        QFETCH(QString, name);
        // Each row copies the same fixture under a name with blanks, quotes, # and ? or non-ASCII
        // letters.
        TSourceEntry entry = EntryFor(Copy(QStringLiteral("audio-only.avi"), name));
        TakeProbe(entry, ProbeMedia(entry.SourcePath));
        // The probe must work with such names: the entry must match its probe.
        QVERIFY(IsAsProbed(entry));
        TExtractionGraph graph;
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        // The WAV keeps the source's complete base name and only swaps the last suffix. "take
        // #2?.avi" becomes "take #2?.wav".
        QVERIFY(UsualWav(entry).endsWith(QFileInfo(name).completeBaseName() + QStringLiteral(".wav")));
        QVERIFY(ReadWav(UsualWav(entry)).Duration() > 20000000);
        graph.Release();
        QVERIFY(DeleteOwnTemporaryWav(UsualWav(entry)));
        QVERIFY(!PathExists(UsualWav(entry)));
    }

    void positionGrowsToTheDuration()
    {
        const TSourceEntry entry = EntryFor(Copy(QStringLiteral("clip.mpg"), QStringLiteral("position.mpg")));
        TExtractionGraph graph;
        QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
        const TBuildResult result = graph.Build(entry);
        QVERIFY(result.Ok);
        QVERIFY(graph.IsRunning());
        QVERIFY(ended.wait(20000));
        // The end is reported under the graph's current job.
        QCOMPARE(ended.first().at(0).toULongLong(), graph.Job());
        qint64 position = 0;
        // Read after the end but before Stop, so the position is where the stream finished.
        QVERIFY(graph.CurrentPosition(&position));
        graph.Stop();
        // The final position must match the written WAV's length within 10 ms.
        QVERIFY2(qAbs(position - ReadWav(UsualWav(entry)).Duration()) <= 10 * kUnitsPerMs,
                 qPrintable(QString::number(position)));
        QVERIFY(!graph.IsRunning());
        // Once stopped, the graph reports no position at all.
        QVERIFY(!graph.CurrentPosition(&position));
    }

    void stopAnyTimeLeavesACompleteWav()
    {
        const TSourceEntry entry = EntryFor(Copy(QStringLiteral("clip.avi"), QStringLiteral("stopped.avi")));
        TExtractionGraph graph;
        QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
        QVERIFY(graph.Build(entry).Ok);
        // Stop comes straight after Build, so the WAV may hold anywhere from no audio to all of
        // it.
        graph.Stop();   // most likely before the end
        QCoreApplication::processEvents();
        // Stopping a graph suppresses its end signal, even if the events are processed afterwards.
        QVERIFY2(ended.isEmpty(), "no end reported for a stopped graph");
        const TWavInfo wav = ReadWav(UsualWav(entry));
        QVERIFY(wav.Valid);
        // Whatever was written, the header sizes match the file; channels are checked only if
        // samples arrived.
        QCOMPARE(qint64(wav.DataSize), wav.FileSize - kWavHeaderSize);
        QCOMPARE(qint64(wav.RiffSize), wav.FileSize - 8);
        if (wav.DataSize > 0) QCOMPARE(wav.Channels, 2);
        // Held, and locked, until whoever takes it lets it go.
        QCOMPARE(OpenDescriptorsOn(UsualWav(entry)), 1);
        QVERIFY(IsTemporaryWavInUse(UsualWav(entry)));
        graph.TakeWavFile().Close();
        QCOMPARE(OpenDescriptorsOn(UsualWav(entry)), 0);
        QVERIFY(!IsTemporaryWavInUse(UsualWav(entry)));
    }

    void nextBuildReleasesThePrevious()
    {
        const TSourceEntry first = EntryFor(Copy(QStringLiteral("clip.wmv"), QStringLiteral("first.wmv")));
        const TSourceEntry second = EntryFor(Copy(QStringLiteral("clip.wma"), QStringLiteral("second.wma")));
        TExtractionGraph graph;
        QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
        QVERIFY(graph.Build(first).Ok);
        QVERIFY(ended.wait(20000));
        const quint64 firstJob = graph.Job();
        // The weak pointer sets firstPipeline to null when that pipeline is finalized, which shows
        // that the next Build freed it.
        gpointer firstPipeline = graph.Pipeline();
        g_object_add_weak_pointer(G_OBJECT(firstPipeline), &firstPipeline);
        // After the first run's end, the source is still held open by one descriptor, since the
        // graph was not stopped.
        QCOMPARE(OpenDescriptorsOn(first.SourcePath), 1);

        // The driver has not stopped the first graph: the next build does it all.
        QVERIFY(graph.Build(second).Ok);
        QVERIFY(firstPipeline == nullptr);
        QCOMPARE(OpenDescriptorsOn(first.SourcePath), 0);
        QCOMPARE(OpenDescriptorsOn(UsualWav(first)), 0);
        // The first WAV was finalized too: its data size matches the file on disk.
        const TWavInfo wav = ReadWav(UsualWav(first));
        QCOMPARE(qint64(wav.DataSize), wav.FileSize - kWavHeaderSize);
        // Each build gets a larger job id than the last, so a late signal from an old job can be
        // told apart.
        QVERIFY(graph.Job() > firstJob);

        QVERIFY(ended.wait(20000));
        QCOMPARE(ended.last().at(0).toULongLong(), graph.Job());
        graph.Release();
        // Release lets go of the second source and the pipeline.
        QCOMPARE(OpenDescriptorsOn(second.SourcePath), 0);
        QVERIFY(graph.Pipeline() == nullptr);
    }

    void ownWavFilesAreRecognised()
    {
        QTemporaryDir folder;
        const QString own = folder.filePath(QStringLiteral("own.wav"));
        {
            // While one holds it, nobody takes it for a leftover.
            TOwnWavFile file;
            QCOMPARE(file.Create(own), TOwnWavFile::TCreateResult::Created);
            QVERIFY(IsTemporaryWavInUse(own));
            TOwnWavFile again;
            // A second Create on a file someone holds gives InUse, and deleting it is refused
            // while it is held.
            QCOMPARE(again.Create(own), TOwnWavFile::TCreateResult::InUse);
            QVERIFY(!DeleteOwnTemporaryWav(own));
            QVERIFY(IsOwnTemporaryWav(own));
        }
        QVERIFY(!IsTemporaryWavInUse(own));
        {
            // Once let go it is a leftover, which a new file replaces.
            TOwnWavFile next;
            // Once the holder is gone, Create on the same name succeeds again and replaces the
            // file.
            QCOMPARE(next.Create(own), TOwnWavFile::TCreateResult::Created);
        }
        const QString link = folder.filePath(QStringLiteral("link.wav"));
        // A link to our own WAV is not itself our WAV: it is never recognised or deleted through.
        QVERIFY(QFile::link(own, link));
        const QString plain = folder.filePath(QStringLiteral("plain.wav"));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A bare RIFF/WAVE header with no mark of ours.
        file.write(QByteArray("RIFF\0\0\0\0WAVE", 12));
        file.close();

        // The first version's files, and a file of the user's with a JUNK chunk where ours has it.
        const QString legacy = folder.filePath(QStringLiteral("legacy.wav"));
        const QString junk = folder.filePath(QStringLiteral("junk.wav"));
        // legacy holds a fixed 40-byte header in an older layout that must still count as ours.
        // junk is our header with the qlmr id changed, so a chunk of the same size under another
        // id is not taken for ours.
        for (const auto& [path, head] :
             {std::pair{legacy, QByteArray("RIFF\x40\0\0\0WAVEqlmr\x14\0\0\0QuillmereTempWav\x01\0\0\0", 40)},
              std::pair{junk, MakeWavHeader({2, 44100}, 0).replace("qlmr", "LIST")}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(head);
        }
        QVERIFY(IsOwnTemporaryWav(legacy));
        QVERIFY(!IsOwnTemporaryWav(junk));

        QVERIFY(IsOwnTemporaryWav(own));
        QVERIFY(!IsOwnTemporaryWav(link));
        QVERIFY(!IsOwnTemporaryWav(plain));
        // A folder is never taken for our WAV.
        QVERIFY(!IsOwnTemporaryWav(folder.path()));
        QVERIFY(!DeleteOwnTemporaryWav(link));
        QVERIFY(!DeleteOwnTemporaryWav(plain));
        QVERIFY(QFileInfo(link).isSymLink() && QFileInfo::exists(plain));
        QVERIFY(DeleteOwnTemporaryWav(own));
        QVERIFY(!PathExists(own));
        // Deleting own removes only the file; the link to it stays behind, now dangling.
        QVERIFY(PathExists(link));   // dangling now, still there
    }

    // Mono sound in two channels stays mono sound: lame codes its side channel
    // as silence. Whatever sample layout the decoder gives, nothing (no dither,
    // no rounding of one channel only) may make the channels differ.
    void equalChannelsStayEqual_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("wma (planar float)") << QStringLiteral("mono-noise.wma");
        QTest::newRow("aac (planar float)") << QStringLiteral("mono-noise.m4a");
        QTest::newRow("vorbis (interleaved float)") << QStringLiteral("mono-noise.ogg");
    }

    void equalChannelsStayEqual()
    {
        QFETCH(QString, fixture);
        const TSourceEntry entry = EntryFor(Copy(fixture));
        TExtractionGraph graph;
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        // The mono-noise sources come out as two channels.
        QCOMPARE(ReadWav(UsualWav(entry)).Channels, 2);
        qint64 frames = 0;
        const qint64 unequal = UnequalFrames(UsualWav(entry), &frames);
        // More than 88,200 frames, that is over 2 s at 44.1 kHz, so a WAV that is nearly empty
        // cannot pass.
        QVERIFY2(frames > 44100 * 2, qPrintable(QString::number(frames)));
        // Every single frame must have left equal to right; one differing sample fails the row.
        QVERIFY2(unequal == 0, qPrintable(QStringLiteral("%1 of %2 frames have left != right").arg(unequal).arg(frames)));
    }

    void onlyTheAudioIsParsedOnce_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("avi: MPEG-4 video, MP3") << QStringLiteral("clip.avi");
        QTest::newRow("mpg: MPEG-1 video, MP2") << QStringLiteral("clip.mpg");
        QTest::newRow("rm: RealVideo, AC-3") << QStringLiteral("clip.rm");
    }

    // A video stream is never parsed (let alone decoded), and the audio is
    // parsed by one parser, not by a second one in front of its decoder.
    void onlyTheAudioIsParsedOnce()
    {
        QFETCH(QString, fixture);
        const TSourceEntry entry = EntryFor(Copy(fixture));
        TExtractionGraph graph;
        QSignalSpy ended(&graph, &TExtractionGraph::EndOfStream);
        const TBuildResult result = graph.Build(entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        // While it runs: the bins drop what they plugged once stopped.
        QStringList parsers, decoders, video;
        // Walks every element in the pipeline and in every bin inside it, while the graph is still
        // running.
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(graph.Pipeline()));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            const QString name = QString::fromUtf8(GST_OBJECT_NAME(element));
            // Bins are not counted themselves; their children are reached through the recursive
            // walk.
            if (GST_IS_BIN(element)) {   // parsebin and decodebin say what they hold
                g_value_reset(&item);
                continue;
            }
            if (ElementKlassHas(element, "Parser")) parsers << name;
            if (ElementKlassHas(element, "Decoder")) decoders << name;
            if (ElementKlassHas(element, "Video")) video << name;
            // Each item holds a reference to its element, which g_value_reset drops before the
            // next one.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
        // The counts were taken first; waiting for the end then shows the graph still produced the
        // full WAV.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 20000);
        graph.Stop();
        QVERIFY(ReadWav(UsualWav(entry)).Duration() > 20000000);
        // Exactly one decoder and at most one parser, and no element whose class mentions Video.
        QCOMPARE(decoders.size(), 1);
        QVERIFY2(parsers.size() <= 1, qPrintable(parsers.join(QLatin1Char(' '))));
        QVERIFY2(video.isEmpty(), qPrintable(video.join(QLatin1Char(' '))));
    }

    // In a shared folder another user's leftovers look just like ours: marked
    // or named like ours, and nobody holds their lock. They stay, both the WAV
    // and the partial MP3; the same files of our own go.
    void anotherUsersLeftoversStay()
    {
        if (::geteuid() != 0) QSKIP("only root can make a file of another owner here");
        QTemporaryDir shared;
        // Anyone may write into the shared folder, as into a folder other users share.
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
        const QString source = shared.filePath(QStringLiteral("shared.wma"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wma")), source));
        const TSourceEntry entry = EntryFor(source);
        {
            TOwnWavFile leftover;
            QCOMPARE(leftover.Create(UsualWav(entry)), TOwnWavFile::TCreateResult::Created);
        }
        const QString target = shared.filePath(QStringLiteral("shared.mp3"));
        // Named the way the partial MP3s of our own are named for target, so only the owner tells
        // them apart.
        const QString partial = shared.filePath(QStringLiteral(".shared.mp3.a1B2c3.quillmere-part"));
        QFile part(partial);
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("ID3 the start of another user's MP3");
        part.close();
        // Both files now belong to the other user, while the mark and the unheld lock are still
        // those of a leftover.
        for (const QString& path : {UsualWav(entry), partial}) QVERIFY(ChangeOwner(path, kOtherUser));
        const QByteArray wavBefore = ReadFile(UsualWav(entry));

        // DeleteOwnTemporaryWav refuses another owner's leftover, and RemoveLeftovers leaves their
        // partial MP3.
        QVERIFY(!DeleteOwnTemporaryWav(UsualWav(entry)));
        TPartialOutput::RemoveLeftovers(target);
        // Their WAV's name does not stop this conversion: ours takes another.
        TExtractionGraph graph;
        const TBuildResult result = Extract(graph, entry);
        QVERIFY2(result.Ok, qPrintable(FailureText(result.Failure)));
        // The conversion still succeeds, under a name other than the usual one.
        QVERIFY(result.WavPath != UsualWav(entry));
        graph.Release();
        QVERIFY(DeleteOwnTemporaryWav(result.WavPath));
        QCOMPARE(ReadFile(UsualWav(entry)), wavBefore);
        QVERIFY(QFileInfo::exists(partial));

        // Given back to us, the same two files now go.
        for (const QString& path : {UsualWav(entry), partial}) QVERIFY(ChangeOwner(path, ::geteuid()));
        QVERIFY(DeleteOwnTemporaryWav(UsualWav(entry)));
        TPartialOutput::RemoveLeftovers(target);
        QVERIFY(!QFileInfo::exists(partial));
    }

    // A WAV that cannot go beside its source goes where other users may look:
    // it is readable by us alone, and so are the folders we make for it.
    void fallbackFilesArePrivate_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("output folder") << QStringLiteral("output");
        QTest::newRow("output folder shared with all") << QStringLiteral("shared output");
        QTest::newRow("cache folder, made") << QStringLiteral("cache");
        QTest::newRow("cache folder of an earlier version") << QStringLiteral("old cache");
        QTest::newRow("temporary folder") << QStringLiteral("temp");
    }

    void fallbackFilesArePrivate()
    {
        QFETCH(QString, where);
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("output"));
        const QString temp = folder.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(output) && QDir().mkpath(temp));
        // 01777 makes the folder writable by all, with the sticky bit, as a temporary folder
        // usually is.
        QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        if (where == QLatin1String("shared output")) QCOMPARE(::chmod(QFile::encodeName(output).constData(), 0777), 0);
        const QString cache = WavCacheFolder();
        QVERIFY(!cache.isEmpty());
        // The cache is removed first, so "cache" rows see it being made and "old cache" rows see
        // it already there.
        QDir(cache).removeRecursively();
        if (where == QLatin1String("old cache")) {
            QVERIFY(QDir().mkpath(cache));
            // An older cache folder readable by others; the check below expects it to be tightened
            // to 0700.
            QCOMPARE(::chmod(QFile::encodeName(cache).constData(), 0755), 0);
        }
        // Each row offers exactly one folder: the output folder, the temporary folder or the
        // cache.
        const QStringList folders = where.endsWith(QLatin1String("output")) ? QStringList{output}
                                    : where == QLatin1String("temp") ? QStringList{temp}
                                                                     : QStringList{cache};
        const QString source = folder.filePath(QStringLiteral("disc/clip.wma"));
        TOwnWavFile wav;
        // The source need not exist; only its names are used to choose where the WAV goes and what
        // it is called.
        QCOMPARE(CreateFallbackWav(wav, source, WavPathFor(source), folders), TOwnWavFile::TCreateResult::Created);
        QCOMPARE(QFileInfo(wav.Path()).fileName(), FallbackWavName(source, WavPathFor(source)));
        // Only the owner may read or write the WAV, with no set-id or sticky bits.
        QCOMPARE(ModeOf(wav.Path()), 0600);
        const QString parent = QFileInfo(wav.Path()).path();
        if (where.endsWith(QLatin1String("output"))) {
            // The user's own folder, shared or not, gets no folder of ours.
            QCOMPARE(parent, output);
        } else if (where == QLatin1String("temp")) {
            // Others may write into the temporary folder: the WAV goes into a folder of ours.
            QCOMPARE(parent, temp + QStringLiteral("/quillmere-%1").arg(::geteuid()));
            // The folder made in the temporary folder is named after our user id and open to us
            // alone.
            QCOMPARE(ModeOf(parent), 0700);
        } else {
            QCOMPARE(parent, QDir::cleanPath(cache));
            QCOMPARE(ModeOf(parent), 0700);
        }
        // Discard removes the WAV, and the cache is cleared again so the next row starts with
        // none.
        wav.Discard();
        QDir(cache).removeRecursively();
    }

    // Our folder's name in the temporary folder is known in advance: what
    // someone put there first is never used, nor touched.
    void plantedPrivateFolderIsNotUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a file") << QStringLiteral("file");
        QTest::newRow("a link to a folder") << QStringLiteral("link");
        QTest::newRow("a folder open to all") << QStringLiteral("open folder");
        QTest::newRow("a folder of another user") << QStringLiteral("other's folder");
    }

    void plantedPrivateFolderIsNotUsed()
    {
        QFETCH(QString, planted);
        if (planted == QLatin1String("other's folder") && ::geteuid() != 0)
            QSKIP("only root can make a folder of another owner here");
        QTemporaryDir folder;
        const QString temp = folder.filePath(QStringLiteral("tmp"));
        const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(temp) && QDir().mkpath(elsewhere));
        QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        // The name our folder would take in the temporary folder, which anyone could create first.
        const QString usual = temp + QStringLiteral("/quillmere-%1").arg(::geteuid());
        if (planted == QLatin1String("file")) {
            QFile file(usual);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, usual));
        } else {
            QVERIFY(QDir().mkdir(usual));
            QCOMPARE(::chmod(QFile::encodeName(usual).constData(), planted == QLatin1String("open folder") ? 0777 : 0700), 0);
            // A folder open to all stays ours but 0777; the other row gives a 0700 folder to
            // another user.
            if (planted != QLatin1String("open folder")) QVERIFY(ChangeOwner(usual, kOtherUser));
        }
        // Kept so the checks can show that the planted thing's permissions were never changed.
        const int plantedMode = ModeOf(usual);

        const QString source = folder.filePath(QStringLiteral("disc/clip.wma"));
        TOwnWavFile wav;
        QCOMPARE(CreateFallbackWav(wav, source, WavPathFor(source), {temp}), TOwnWavFile::TCreateResult::Created);
        const QString parent = QFileInfo(wav.Path()).path();
        // Our folder gets the usual name plus a dash and a suffix, because the planted one is not
        // used.
        QVERIFY2(parent.startsWith(usual + QLatin1Char('-')), qPrintable(parent));
        QCOMPARE(ModeOf(parent), 0700);
        QCOMPARE(ModeOf(wav.Path()), 0600);
        QCOMPARE(ModeOf(usual), plantedMode);
        // Nothing was written through the planted link.
        QVERIFY(QDir(elsewhere).isEmpty());
        // The folder made for the WAV goes with it: a run leaves no empty folder behind.
        wav.Discard();
        // Discard removes the folder that was made for the WAV along with the WAV.
        QVERIFY2(!QFileInfo::exists(parent), qPrintable(parent));
        QCOMPARE(ModeOf(usual), plantedMode);
    }

    // In a folder others may write into, a name another user's file has taken
    // does not stop the conversion: the WAV takes another name.
    void nameTakenByAnotherUserGetsAnother_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("a file that is not ours") << QStringLiteral("foreign");
        QTest::newRow("another user's leftover") << QStringLiteral("leftover");
        QTest::newRow("another user's WAV in use") << QStringLiteral("in use");
    }

    void nameTakenByAnotherUserGetsAnother()
    {
        QFETCH(QString, taken);
        if (taken != QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can make a file of another owner here");
        QTemporaryDir shared;
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
        // An output folder the user shares with others: the WAV goes right into it.
        const QString output = shared.filePath(QStringLiteral("output"));
        QVERIFY(QDir().mkdir(output));
        const QString source = shared.filePath(QStringLiteral("disc/clip.wma"));
        // The name the WAV would take in the output folder, which the other file takes first.
        const QString name = FallbackWavName(source, WavPathFor(source));
        const QString blocked = QDir(output).filePath(name);
        TOwnWavFile theirs;
        if (taken == QLatin1String("foreign")) {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("planted");
        } else {
            QCOMPARE(theirs.Create(blocked), TOwnWavFile::TCreateResult::Created);
            // A leftover is closed and so no longer held, while "in use" keeps theirs open until
            // the test ends.
            if (taken == QLatin1String("leftover")) theirs.Close();
            QVERIFY(ChangeOwner(blocked, kOtherUser));
        }
        const QByteArray before = ReadFile(blocked);

        TOwnWavFile wav;
        QCOMPARE(CreateFallbackWav(wav, source, WavPathFor(source), {output}), TOwnWavFile::TCreateResult::Created);
        // chopped(4) removes ".wav", so "name.wav" becomes "name-2.wav": the first free numbered
        // name.
        QCOMPARE(wav.Path(), QDir(output).filePath(name.chopped(4) + QStringLiteral("-2.wav")));
        // The other user's file is left byte for byte as it was.
        QCOMPARE(ReadFile(blocked), before);
        wav.Discard();
    }

    void riffSizes_data()
    {
        // The RIFF size field counts the header after its own first 8 bytes, plus the data.
        constexpr quint64 kHeaderAfterRiff = kWavHeaderSize - 8;
        // With data of this size the RIFF size is kHeaderAfterRiff + kLargestRiff = 0xFFFFFFFE,
        // the largest even value a 32-bit field can hold.
        constexpr quint64 kLargestRiff = 0xFFFFFFFFu - kHeaderAfterRiff - 1;   // even, as whole frames are
        QTest::addColumn<quint64>("data");
        QTest::addColumn<bool>("rf64");
        QTest::addColumn<quint32>("riff");
        QTest::addColumn<quint32>("dataField");
        QTest::addColumn<quint64>("riff64");
        QTest::newRow("empty") << quint64(0) << false << quint32(kHeaderAfterRiff) << quint32(0) << kHeaderAfterRiff;
        QTest::newRow("one frame") << quint64(4) << false << quint32(kHeaderAfterRiff + 4) << quint32(4)
                                   << kHeaderAfterRiff + 4;
        // Three bytes of data make a RIFF size of four bytes beyond the header, padded to even,
        // while the data field keeps 3.
        QTest::newRow("odd size padded") << quint64(3) << false << quint32(kHeaderAfterRiff + 4) << quint32(3)
                                         << kHeaderAfterRiff + 4;
        QTest::newRow("largest RIFF") << kLargestRiff << false << quint32(0xFFFFFFFEu) << quint32(kLargestRiff)
                                      << quint64(0xFFFFFFFEu);
        // Four more bytes need 0xFFFFFFFE + 4 = 0xFFFFFFFF + 3, which no 32-bit field can hold. So
        // the header turns RF64, and both 32-bit fields read 0xFFFFFFFF.
        QTest::newRow("one frame more is RF64") << kLargestRiff + 4 << true << quint32(0xFFFFFFFFu)
                                                << quint32(0xFFFFFFFFu) << quint64(0xFFFFFFFFu) + 3;
        // One odd byte past the limit is padded to two: 0xFFFFFFFE + 2 = 0xFFFFFFFF + 1.
        QTest::newRow("odd byte over the edge") << kLargestRiff + 1 << true << quint32(0xFFFFFFFFu)
                                                << quint32(0xFFFFFFFFu) << quint64(0xFFFFFFFFu) + 1;
        // Nine hours of 48 kHz stereo.
        const quint64 nineHours = quint64(9) * 3600 * 48000 * 4;
        // 9 × 3600 × 48,000 × 4 = 6,220,800,000 bytes, well beyond 4 GiB.
        QTest::newRow("nine hours") << nineHours << true << quint32(0xFFFFFFFFu) << quint32(0xFFFFFFFFu)
                                    << kHeaderAfterRiff + nineHours;
    }

    void riffSizes()
    {
        QFETCH(quint64, data);
        QFETCH(bool, rf64);
        QFETCH(quint32, riff);
        QFETCH(quint32, dataField);
        QFETCH(quint64, riff64);
        const TRiffSizes sizes = RiffSizesFor(data);
        QCOMPARE(sizes.Rf64, rf64);
        QCOMPARE(sizes.Riff, riff);
        QCOMPARE(sizes.Data, dataField);
        QCOMPARE(sizes.Riff64, riff64);
        // The 64-bit data size is always the true byte count, RF64 or not.
        QCOMPARE(sizes.Data64, data);

        // The header carries them where a reader looks: RF64 and ds64 first, or RIFF and a JUNK chunk of the same size.
        const QByteArray header = MakeWavHeader({2, 48000}, data);
        QCOMPARE(header.size(), kWavHeaderSize);
        QCOMPARE(header.left(4), rf64 ? QByteArray("RF64") : QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 4), riff);
        QCOMPARE(header.mid(12, 4), rf64 ? QByteArray("ds64") : QByteArray("JUNK"));
        // The chunk at 12 is 28 bytes either way, so the header has the same layout in both forms.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 16), quint32(28));
        QCOMPARE(qFromLittleEndian<quint64>(header.constData() + 20), rf64 ? riff64 : 0);
        QCOMPARE(qFromLittleEndian<quint64>(header.constData() + 28), rf64 ? data : 0);
        // The third 64-bit field is the sample count, data / 4, because this header is 16-bit
        // stereo.
        QCOMPARE(qFromLittleEndian<quint64>(header.constData() + 36), rf64 ? data / 4 : 0);
        QCOMPARE(header.mid(kWavHeaderSize - 8, 4), QByteArray("data"));
        // The data chunk head is always the last 8 bytes of the header.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + kWavHeaderSize - 4), dataField);
    }

    // lame reads our RF64 form: a short file with an RF64 header whose ds64
    // carries the true sizes encodes to the same MP3 as the plain RIFF file.
    void lameReadsOurRf64()
    {
        QTemporaryDir folder;
        const TWavFormat format{2, 44100};
        QByteArray samples(44100 * 4, '\0');   // one second of a square wave
        for (int i = 0; i < samples.size() / 2; ++i)
            qToLittleEndian<qint16>((i / 2 / 50) % 2 ? 8000 : -8000, samples.data() + 2 * i);
        // A header made for 8 GiB comes out in the RF64 form.
        QByteArray rf64 = MakeWavHeader(format, quint64(8) * 1024 * 1024 * 1024);
        // The ds64 sizes are then overwritten with the true ones: the RIFF size at 20, the data
        // size at 28 and the sample count at 36.
        qToLittleEndian<quint64>(kWavHeaderSize - 8 + samples.size(), rf64.data() + 20);
        qToLittleEndian<quint64>(samples.size(), rf64.data() + 28);
        qToLittleEndian<quint64>(samples.size() / 4, rf64.data() + 36);
        const QByteArray riff = MakeWavHeader(format, quint64(samples.size()));
        QStringList mp3s;
        for (const auto& [name, header] : {std::pair{"rf64", rf64}, std::pair{"riff", riff}}) {
            const QString wav = folder.filePath(QLatin1String(name) + QStringLiteral(".wav"));
            QFile file(wav);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(header + samples);
            file.close();
            // Both headers, RF64 and RIFF, must still read as our own WAV.
            QVERIFY(IsOwnTemporaryWav(wav));
            mp3s << folder.filePath(QLatin1String(name) + QStringLiteral(".mp3"));
            QProcess lame;
            lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3s.last()});
            QVERIFY(lame.waitForFinished(30000));
            QCOMPARE(lame.exitCode(), 0);
        }
        QVERIFY(QFileInfo(mp3s[0]).size() > 10000);
        // lame must produce the same bytes from either header.
        QCOMPARE(ReadFile(mp3s[0]), ReadFile(mp3s[1]));
    }

    void writerRewindsOnlyAtTheEnd()
    {
        EnsureMediaFramework();
        // Drives the WAV writer element alone in a harness, with no real source or file behind it.
        GstHarness* h = gst_harness_new("quillmerewavdest");
        gst_harness_set_src_caps_str(h, "audio/x-raw, format=S16LE, layout=interleaved, rate=22050, channels=2");
        // gst_buffer_new_wrapped takes ownership of the g_strdup memory; only the first 4 bytes
        // are used.
        QCOMPARE(gst_harness_push(h, gst_buffer_new_wrapped(g_strdup("ABCD"), 4)), GST_FLOW_OK);
        // A new time segment halfway through must not make the writer seek back.
        GstSegment later;   // a gap or a new stream halfway
        gst_segment_init(&later, GST_FORMAT_TIME);
        later.start = 10 * GST_SECOND;
        QVERIFY(gst_harness_push_event(h, gst_event_new_segment(&later)));
        QCOMPARE(gst_harness_push(h, gst_buffer_new_wrapped(g_strdup("EFGH"), 4)), GST_FLOW_OK);
        QVERIFY(gst_harness_push_event(h, gst_event_new_eos()));

        QList<QByteArray> written;
        while (GstBuffer* b = gst_harness_try_pull(h)) {
            GstMapInfo map;
            gst_buffer_map(b, &map, GST_MAP_READ);
            written << QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
            gst_buffer_unmap(b, &map);
            gst_buffer_unref(b);
        }
        int byteSegments = 0;
        while (GstEvent* e = gst_harness_try_pull_event(h)) {
            if (GST_EVENT_TYPE(e) == GST_EVENT_SEGMENT) {
                const GstSegment* segment = nullptr;
                gst_event_parse_segment(e, &segment);
                // Every segment the writer sends is in bytes and starts at 0.
                QCOMPARE(segment->format, GST_FORMAT_BYTES);
                QCOMPARE(segment->start, guint64(0));
                ++byteSegments;
            }
            gst_event_unref(e);
        }
        gst_harness_teardown(h);
        QCOMPARE(byteSegments, 2);   // the start, and back to the header at the end
        // The output is the header with size 0, the two buffers as they came, and then the header
        // again with the 8 data bytes counted.
        QCOMPARE(written, (QList<QByteArray>{MakeWavHeader({2, 22050}, 0), "ABCD", "EFGH", MakeWavHeader({2, 22050}, 8)}));
    }

    void finalizingCutsAPartialFrame()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("partial.wav"));
        TOwnWavFile file;
        QCOMPARE(file.Create(path), TOwnWavFile::TCreateResult::Created);
        const QByteArray header = MakeWavHeader({2, 44100}, 0);
        // The header and samples go straight to the descriptor with pwrite, so only
        // FinalizeAndClose fixes the sizes.
        QCOMPARE(::pwrite(file.Descriptor(), header.constData(), size_t(header.size()), 0), ssize_t(header.size()));
        // 100 whole 4-byte frames plus 3 stray bytes.
        const QByteArray samples(4 * 100 + 3, '\x01');
        QCOMPARE(::pwrite(file.Descriptor(), samples.constData(), size_t(samples.size()), kWavHeaderSize),
                 ssize_t(samples.size()));
        QVERIFY(file.FinalizeAndClose());
        const TWavInfo wav = ReadWav(path);
        // Finalizing cuts the stray 3 bytes: data is 400, the file is the header plus 400, and the
        // RIFF size is the header after byte 8 plus 400.
        QCOMPARE(wav.DataSize, quint32(400));
        QCOMPARE(wav.FileSize, qint64(kWavHeaderSize + 400));
        QCOMPARE(wav.RiffSize, quint32(kWavHeaderSize - 8 + 400));
    }
};

// A QCoreApplication without GUI. Its event loop is what QSignalSpy::wait and the queued calls
// from the graphs need.
QTEST_GUILESS_MAIN(ExtractionTest)
#include "tst_extraction.moc"
