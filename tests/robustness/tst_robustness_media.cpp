// Bad media, awkward names and faults around the files, through whole batches
// with the real pipeline and the real lame. For every case: the user is told
// (the messages in order, caption and text), the batch goes on with the next
// source, and every entry of the user's folder is as it was before (kind, mode,
// content, modification time, link target), the MP3 files the batch is meant
// to write aside.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gst/pbutils/pbutils.h>
#include <csignal>
#include <linux/capability.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "gui/WindowConverter.h"
#include "extract/ExtractionGraph.h"
#include "extract/WavPlacement.h"
#include "extract/GstSupport.h"
#include "extract/MediaProbe.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

namespace {

const QString Done = QStringLiteral("Congratulation: All works have been done!");
// The end of a batch of the source under test and a good one, when the first failed.
const QString OneFailed = QStringLiteral("Information: Converted: 1, Failed: 1, Skipped (MP3 kept): 0");
const QString Unsupported = QStringLiteral(
    "Unsupported Media Type: The File format is unsupported by your system!\r\n Please make sure you can play it back.");
const QString FormatError = QStringLiteral("Error: File Format unsupported, Please install proper CODEC first!");
const QString NoAudio =
    QStringLiteral("Error: File doesn't have audio or audio format unsupported\r\n, Please install proper CODEC first!");
const QString Unknown = QStringLiteral("Error: Unknow Error!");
const QString Damaged = QStringLiteral("Error: only %1 of %2 could be decoded; the source may be damaged");

QString Lines(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// Every entry under a folder, by its path relative to the folder. A folder's
// own time is left out: the temporary WAV file comes and goes in it.
using TSnapshot = QMap<QString, QString>;

TSnapshot Snapshot(const QString& root)
{
    TSnapshot shot;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0) continue;
        QString what = QString::number(st.st_mode, 8);
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(name.constData(), target, sizeof target);
            what += QStringLiteral(" -> ") + QFile::decodeName(QByteArray(target, int(std::max<ssize_t>(n, 0))));
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            QCryptographicHash hash(QCryptographicHash::Sha1);
            if (f.open(QIODevice::ReadOnly)) hash.addData(&f);
            what += QLatin1Char(' ') + QString::fromLatin1(hash.result().toHex()) + QLatin1Char(' ') +
                    QString::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        }
        shot.insert(QDir(root).relativeFilePath(path), what);
    }
    return shot;
}

QString Differences(const TSnapshot& before, const TSnapshot& after)
{
    QStringList lines;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            lines << QStringLiteral("gone: ") + it.key();
        else if (after.value(it.key()) != it.value())
            lines << QStringLiteral("changed: ") + it.key();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key())) lines << QStringLiteral("new: ") + it.key();
    return lines.join(QStringLiteral("; "));
}

// Root writes into a read-only folder anyway. Without CAP_DAC_OVERRIDE in this
// thread's effective set (where the extraction creates its WAV file) it is
// held to the folder's mode like anyone else; the capability comes back after.
class TWithoutDacOverride {
public:
    TWithoutDacOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[CAP_DAC_OVERRIDE / 32].effective &= ~(1u << (CAP_DAC_OVERRIDE % 32));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~TWithoutDacOverride()
    {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    TWithoutDacOverride(const TWithoutDacOverride&) = delete;
    TWithoutDacOverride& operator=(const TWithoutDacOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// What an MP3 file holds, as GStreamer reads it: "channels, rate, milliseconds".
struct TMp3Info {
    int Channels = 0;
    int Rate = 0;
    qint64 Ms = 0;
};

TMp3Info Mp3Info(const QString& path)
{
    TMp3Info info;
    EnsureMediaFramework();
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    if (!discoverer) return info;
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    if (GstDiscovererInfo* found = gst_discoverer_discover_uri(discoverer, uri.constData(), nullptr)) {
        GList* streams = gst_discoverer_info_get_audio_streams(found);
        if (streams) {
            auto* audio = GST_DISCOVERER_AUDIO_INFO(streams->data);
            info.Channels = int(gst_discoverer_audio_info_get_channels(audio));
            info.Rate = int(gst_discoverer_audio_info_get_sample_rate(audio));
            info.Ms = qint64(gst_discoverer_info_get_duration(found) / GST_MSECOND);
        }
        gst_discoverer_stream_info_list_free(streams);
        g_object_unref(found);
    }
    g_object_unref(discoverer);
    return info;
}

enum class TContent {
    Empty, RandomBytes, Text, Truncated, LostByte, BadStreamHeader, ShortSound, VideoOnly, Surround, Mono8k, Hires96k,
    Missing, ZerosAfterTheEnd, ZerosAfterACut
};

// A valid file grown with zeros (sparse, as truncate makes it): after the last
// audio rmdemux scans them at 0.1 to 1 s per MiB, minutes to half an hour here.
constexpr qint64 kGrownSize = qint64(2) << 30;

QString BaseName(const QString& name) { return name.left(name.lastIndexOf(QLatin1Char('.'))); }

} // namespace

Q_DECLARE_METATYPE(TContent)

class MediaRobustnessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> program_;
    std::unique_ptr<QTemporaryDir> user_;
    TSettings settings_;
    std::unique_ptr<ScriptedPresenter> presenter_;
    PresentingObserver view_;
    std::unique_ptr<TWindowConverter> conv_;

    QString User(const QString& name) const { return user_->filePath(name); }

    QString Copy(const QString& fixture, const QString& name)
    {
        const QString target = User(name);
        QFile::remove(target);
        if (!QFile::copy(FixturePath(fixture), target)) qFatal("missing fixture %s", qPrintable(fixture));
        return target;
    }

    void Write(const QString& path, const QByteArray& content)
    {
        QFile::remove(path);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) qFatal("cannot write %s", qPrintable(path));
    }

    // Puts the content at the path, replacing what was there.
    void Make(TContent content, const QString& name)
    {
        const QString path = User(name);
        switch (content) {
        case TContent::Empty: Write(path, {}); break;
        case TContent::RandomBytes: {
            QByteArray bytes(64 * 1024, '\0');
            QRandomGenerator random(8);
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            Write(path, bytes);
            break;
        }
        case TContent::Text: Write(path, QByteArray("Dear diary, today I converted nothing.\n").repeated(40)); break;
        case TContent::Truncated: Copy(QStringLiteral("truncated.avi"), name); break;
        case TContent::LostByte: {
            // 5 s of tone in the name's container, one byte gone at 40%: what follows is out of step.
            QFile tone(FixturePath(QStringLiteral("tone5") + name.mid(name.lastIndexOf(QLatin1Char('.')))));
            if (!tone.open(QIODevice::ReadOnly)) qFatal("missing fixture for %s", qPrintable(name));
            QByteArray bytes = tone.readAll();
            Write(path, bytes.remove(bytes.size() * 4 / 10, 1));
            break;
        }
        case TContent::BadStreamHeader: {
            // The sound stream's name claims more bytes than its header has.
            QFile tone(FixturePath(QStringLiteral("tone5.rm")));
            if (!tone.open(QIODevice::ReadOnly)) qFatal("missing fixture tone5.rm");
            QByteArray bytes = tone.readAll();
            bytes[bytes.indexOf("The Audio Stream") - 1] = char(0xff);
            Write(path, bytes);
            break;
        }
        case TContent::ShortSound:
            Copy(QStringLiteral("short-sound") + name.mid(name.lastIndexOf(QLatin1Char('.'))), name);
            break;
        case TContent::VideoOnly: Copy(QStringLiteral("video-only.avi"), name); break;
        case TContent::Surround: Copy(QStringLiteral("surround-5.1.avi"), name); break;
        case TContent::Mono8k: Copy(QStringLiteral("mono-8k.avi"), name); break;
        case TContent::Hires96k: Copy(QStringLiteral("hires-96k.avi"), name); break;
        case TContent::Missing: QFile::remove(path); break;
        case TContent::ZerosAfterTheEnd:
            Copy(QStringLiteral("clip.rm"), name);
            if (!QFile::resize(path, kGrownSize)) qFatal("cannot grow %s", qPrintable(path));
            break;
        case TContent::ZerosAfterACut: {
            // 60% of the file: 1.46 s of the 2.52 s its header promises.
            QFile clip(FixturePath(QStringLiteral("clip.rm")));
            if (!clip.open(QIODevice::ReadOnly)) qFatal("missing fixture clip.rm");
            Write(path, clip.read(clip.size() * 6 / 10));
            if (!QFile::resize(path, kGrownSize)) qFatal("cannot grow %s", qPrintable(path));
            break;
        }
        }
    }

    // The messages shown since the last call, as "caption: text", one a line.
    QString Shown()
    {
        QStringList shown;
        for (const auto& m : std::as_const(presenter_->Messages)) {
            // A summary's counts; the failed files it lists were each shown before it.
            if (m.Caption == QStringLiteral("Information") && m.Text.startsWith(QStringLiteral("Converted: ")))
                shown << m.Caption + QStringLiteral(": ") + m.Text.split(QStringLiteral("\r\n")).mid(0, 3).join(QStringLiteral(", "));
            else
                shown << m.Caption + QStringLiteral(": ") + m.Text;
        }
        presenter_->Messages.clear();
        return shown.join(QLatin1Char('\n'));
    }

    bool RunBatch()
    {
        QSignalSpy ended(&conv_->Driver, &TConversionDriver::BatchEnded);
        conv_->Driver.StartBatch();
        return !ended.isEmpty() || ended.wait(60000);
    }

    // The outputs are MP3 files that play; every other entry is as it was.
    void CheckFolder(const TSnapshot& before, const QStringList& outputs)
    {
        TSnapshot after = Snapshot(user_->path());
        for (const QString& output : outputs) {
            QVERIFY2(after.remove(output) == 1, qPrintable(output + QStringLiteral(" was not written")));
            const TProbeResult mp3 = ProbeMedia(User(output));
            QVERIFY2(mp3.Playable() && mp3.Duration > 5000000, qPrintable(output));
        }
        const QString differences = Differences(before, after);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    void Release()
    {
        conv_.reset();
        presenter_.reset();
        user_.reset();
        program_.reset();
    }

    // A new program folder, user folder, presenter and engine with the default settings.
    void Fresh()
    {
        Release();
        program_ = std::make_unique<TempProgramDir>();
        user_ = std::make_unique<QTemporaryDir>();
        InitSettings(settings_);
        SaveSettings(settings_);
        settings_.Program.InputFileTypes = {{QStringLiteral("1"), QStringLiteral("*.wav")}};
        // lame at normal priority: at the idle priority it starves whenever the machine is busy.
        settings_.Program.Priority = 1;
        presenter_ = std::make_unique<ScriptedPresenter>();
        conv_ = std::make_unique<TWindowConverter>(view_, settings_.Ref(), *presenter_);
        view_.Attach(conv_->Driver, *presenter_);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo::exists(FixturePath(QStringLiteral("mono-8k.avi"))), "media fixtures"); }
    void init() { Fresh(); }
    void cleanup()
    {
        if (user_) QFile::setPermissions(User(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Release();
    }

    void badMedia_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<TContent>("content");
        QTest::addColumn<QStringList>("atAdding");      // empty: the file is listed
        QTest::addColumn<QStringList>("atConverting");  // before "All works have been done!"
        QTest::addColumn<QList<int>>("mp3Info");   // channels, rate and milliseconds of what it converts to
        QTest::newRow("empty file") << QStringLiteral("empty.avi") << TContent::Empty << QStringList{Unsupported}
                                    << QStringList{FormatError} << QList<int>{};
        QTest::newRow("random bytes") << QStringLiteral("random.avi") << TContent::RandomBytes
                                      << QStringList{Unsupported} << QStringList{FormatError} << QList<int>{};
        QTest::newRow("text named .wmv") << QStringLiteral("diary.wmv") << TContent::Text << QStringList{Unsupported}
                                         << QStringList{FormatError} << QList<int>{};
        // What could be decoded is kept, and the source is reported, not counted as converted.
        QTest::newRow("truncated") << QStringLiteral("cut.avi") << TContent::Truncated << QStringList{}
                                   << QStringList{Damaged.arg(QStringLiteral("0:01"), QStringLiteral("0:03"))}
                                   << (QList<int>{2, 44100, 1500});
        QTest::newRow("byte lost, header length") << QStringLiteral("lost.wma") << TContent::LostByte << QStringList{}
                                                  << QStringList{Damaged.arg(QStringLiteral("0:02"), QStringLiteral("0:05"))}
                                                  << (QList<int>{2, 44100, 2090});
        // The demuxer reports the length it could index; the header declares 5 s.
        QTest::newRow("byte lost, index length") << QStringLiteral("lost.avi") << TContent::LostByte << QStringList{}
                                                 << QStringList{Damaged.arg(QStringLiteral("0:01"), QStringLiteral("0:05"))}
                                                 << (QList<int>{2, 44100, 1776});
        // 3 s of sound in 5 s of film: the sound track's own length, as the header
        // declares it, says it is complete.
        for (const char* name : {"short.avi", "short.rm"})
            QTest::addRow("sound ends before the film: %s", name)
                << QString::fromLatin1(name) << TContent::ShortSound << QStringList{} << QStringList{}
                << (QList<int>{2, 44100, 3000});
        // rmdemux would read a string that is not there and crash the program.
        QTest::newRow("stream header past its end") << QStringLiteral("bad.rm") << TContent::BadStreamHeader
                                                    << QStringList{Unsupported} << QStringList{FormatError} << QList<int>{};
        QTest::newRow("video only") << QStringLiteral("silent.avi") << TContent::VideoOnly << QStringList{}
                                    << QStringList{NoAudio} << QList<int>{};
        QTest::newRow("5.1 surround") << QStringLiteral("surround.avi") << TContent::Surround << QStringList{}
                                      << QStringList{} << (QList<int>{2, 44100, 2500});
        QTest::newRow("8 kHz mono") << QStringLiteral("phone.avi") << TContent::Mono8k << QStringList{}
                                    << QStringList{} << (QList<int>{1, 8000, 2500});
        QTest::newRow("96 kHz") << QStringLiteral("studio.avi") << TContent::Hires96k << QStringList{}
                                << QStringList{} << (QList<int>{1, 48000, 2500});
        // Ends a few seconds after the last audio, all of it in the MP3.
        QTest::newRow("zeros after the end")
            << QStringLiteral("grown.rm") << TContent::ZerosAfterTheEnd << QStringList{} << QStringList{}
            << (QList<int>{2, 44100, 2500});
        // The audio stops short of the duration: no new audio for long fails it.
        QTest::newRow("zeros after a cut")
            << QStringLiteral("cut.rm") << TContent::ZerosAfterACut << QStringList{}
            << QStringList{QStringLiteral(
                   "Error: No audio could be decoded for 10 seconds, at 0:01 of 0:02; the source may be damaged.")}
            << QList<int>{};
        QTest::newRow("gone before adding, or before converting")
            << QStringLiteral("gone.avi") << TContent::Missing
            << QStringList{QStringLiteral("Error: This file could not be added:\r\n\r\n%source%: not found")}
            << QStringList{QStringLiteral("Error: \"%source%\" was not found; it was moved or deleted.")} << QList<int>{};
    }

    // At adding the probe meets the content; a file that passes it (or a good
    // file that is replaced after adding) meets the extraction at converting.
    void badMedia()
    {
        QFETCH(QString, name);
        QFETCH(TContent, content);
        QFETCH(QStringList, atAdding);
        QFETCH(QStringList, atConverting);
        QFETCH(QList<int>, mp3Info);
        const QStringList converting = atConverting;
        atConverting.replaceInStrings(QStringLiteral("%source%"), User(name));
        const bool converts = !mp3Info.isEmpty();
        const QString next = QStringLiteral("next.avi");
        const QString mp3 = BaseName(name) + QStringLiteral(".mp3");

        // At adding.
        Make(content, name);
        if (content == TContent::ZerosAfterTheEnd || content == TContent::ZerosAfterACut) {
            // Short enough to wait for, long beside the gaps of a few milliseconds
            // between buffers, even on a busy machine.
            conv_->Driver.SlotSetup = [](TExtractionGraph& graph, TEncodeJob&) {
                graph.SetEndStallLimit(std::chrono::seconds(1));
                graph.SetNoAudioLimit(std::chrono::seconds(10));
            };
        }
        Copy(QStringLiteral("audio-only.avi"), next);
        TSnapshot before = Snapshot(user_->path());
        conv_->Sources.AddFiles({User(name), User(next)});
        // The refusal names the file.
        atAdding.replaceInStrings(QStringLiteral("%source%"), User(name));
        for (QString& line : atAdding)
            if (line == Unsupported) line += QStringLiteral("\r\n\r\n") + User(name);
        QCOMPARE(Shown(), Lines(atAdding));
        QCOMPARE(conv_->List.size(), atAdding.isEmpty() ? 2 : 1);
        QVERIFY2(RunBatch(), qPrintable(presenter_->Texts().join(QLatin1Char('\n'))));
        const QStringList shownAtConverting = atAdding.isEmpty() ? atConverting : QStringList{};
        QCOMPARE(Shown(), Lines(shownAtConverting + QStringList{shownAtConverting.isEmpty() ? Done : OneFailed}));
        CheckFolder(before, atAdding.isEmpty() && converts ? QStringList{mp3, QStringLiteral("next.mp3")}
                                                           : QStringList{QStringLiteral("next.mp3")});
        if (converts) {
            // At most two channels, at a rate lame takes, and all of the sound.
            const TMp3Info info = Mp3Info(User(mp3));
            QCOMPARE(info.Channels, mp3Info[0]);
            QCOMPARE(info.Rate, mp3Info[1]);
            QVERIFY2(qAbs(info.Ms - mp3Info[2]) <= 200, qPrintable(QString::number(info.Ms)));
        }
        if (!atAdding.isEmpty()) {
            // At converting: a good file was listed, then replaced (or deleted).
            Fresh();
            // The fresh folder is another one: the texts name the file there.
            atConverting = converting;
            atConverting.replaceInStrings(QStringLiteral("%source%"), User(name));
            Copy(QStringLiteral("audio-only.avi"), name);
            Copy(QStringLiteral("audio-only.avi"), next);
            conv_->Sources.AddFiles({User(name), User(next)});
            QCOMPARE(conv_->List.size(), 2);
            Make(content, name);
            before = Snapshot(user_->path());
            QVERIFY(RunBatch());
            QCOMPARE(Shown(), Lines(atConverting + QStringList{atConverting.isEmpty() ? Done : OneFailed}));
            CheckFolder(before, converts ? QStringList{mp3, QStringLiteral("next.mp3")}
                                         : QStringList{QStringLiteral("next.mp3")});
        }
        QVERIFY(!conv_->Driver.IsBusy());
    }

    void faultsAroundTheFiles_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("messages");   // before "All works have been done!"; %wav% the WAV path
        QTest::addColumn<bool>("converts");          // the source becomes an MP3 all the same
        // Whatever holds the WAV's name stays; the WAV takes another name beside it.
        QTest::newRow("a file of the user's at the WAV path") << QStringLiteral("file") << QStringList{} << true;
        QTest::newRow("a symbolic link at the WAV path") << QStringLiteral("symlink") << QStringList{} << true;
        QTest::newRow("a dangling symbolic link at the WAV path") << QStringLiteral("dangling") << QStringList{} << true;
        QTest::newRow("a folder at the WAV path") << QStringLiteral("folder") << QStringList{} << true;
        // The WAV file goes to the cache folder; the MP3 has nowhere to go.
        QTest::newRow("source in a read-only folder")
            << QStringLiteral("read-only")
            << QStringList{QStringLiteral("Error: Could not encode \"%source%\".\r\n\r\nCannot create \"%mp3%\".\r\n\r\n"
                                          "Permission denied")}
            << false;
        QTest::newRow("name too long for the WAV file")
            << QStringLiteral("long name")
            << QStringList{QStringLiteral("Error: Cannot create \"%wav%\".\r\n\r\nFile name too long")} << false;
        QTest::newRow("source replaced by a named pipe")
            << QStringLiteral("pipe")
            << QStringList{QStringLiteral("Error: \"%source%\" is not a regular file (a folder, a pipe or a device).")}
            << false;
        QTest::newRow("disk full while extracting")
            << QStringLiteral("disk full")
            << QStringList{QStringLiteral("Error: Cannot write \"%wav%\".\r\n\r\nCould not write to resource.")} << false;
    }

    // The source plays when it is added; what goes wrong is around it.
    void faultsAroundTheFiles()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, messages);
        QFETCH(bool, converts);
        const auto is = [&](const char* f) { return fault == QLatin1String(f); };
        if (is("read-only")) QVERIFY(QDir(user_->path()).mkdir(QStringLiteral("locked")));
        // The longest name a folder takes, with an extension shorter than ".wav".
        const QString name = is("read-only")   ? QStringLiteral("locked/clip.avi")
                             : is("long name") ? QString(252, QLatin1Char('n')) + QStringLiteral(".ra")
                                               : QStringLiteral("clip.avi");
        const QString source = Copy(is("disk full") ? QStringLiteral("clip.avi") : QStringLiteral("audio-only.avi"), name);
        const QString wav = BaseName(source) + QStringLiteral(".wav");
        // The next source's WAV and MP3 files are small enough for a disk that is nearly full.
        const QString next = Copy(QStringLiteral("mono-8k.avi"), QStringLiteral("next.avi"));
        Write(User(QStringLiteral("diary.txt")), "the user's own words");
        if (is("file")) {
            Write(wav, "a recording of the user's, not ours");
        } else if (is("symlink")) {
            QVERIFY(QFile::link(User(QStringLiteral("diary.txt")), wav));
        } else if (is("dangling")) {
            QVERIFY(QFile::link(User(QStringLiteral("nowhere.txt")), wav));
        } else if (is("folder")) {
            QVERIFY(QDir().mkdir(wav));
            Write(wav + QStringLiteral("/inside.txt"), "kept");
        } else if (is("read-only")) {
            QVERIFY(QFile::setPermissions(User(QStringLiteral("locked")),
                                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
        }
        conv_->Sources.AddFiles({source, next});
        QCOMPARE(Shown(), Lines(QStringList{}));
        if (is("pipe")) {
            QVERIFY(QFile::remove(source));
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0644), 0);
        }
        const TSnapshot before = Snapshot(user_->path());

        bool ran = false, writable = false;
        if (is("read-only")) {
            const TWithoutDacOverride heldToModes;
            QFile probe(User(QStringLiteral("locked/probe")));
            writable = probe.open(QIODevice::WriteOnly);
            if (writable)
                probe.remove();
            else
                ran = RunBatch();
        } else if (is("disk full")) {
            // No file of this process (lame's included) may grow past 150 kB: the
            // clip's WAV file needs 441 kB, the next source's files fit.
            const TFileSizeLimit nearlyFull(150 * 1024);
            ran = RunBatch();
        } else {
            ran = RunBatch();
        }
        if (writable) QSKIP("This process writes into read-only folders and cannot give that up here.");
        QVERIFY(ran);
        messages.replaceInStrings(QStringLiteral("%wav%"), wav);
        messages.replaceInStrings(QStringLiteral("%source%"), source);
        messages.replaceInStrings(QStringLiteral("%mp3%"), BaseName(source) + QStringLiteral(".mp3"));
        QCOMPARE(Shown(), Lines(messages + QStringList{messages.isEmpty() ? Done : OneFailed}));
        CheckFolder(before, converts ? QStringList{QFileInfo(BaseName(source)).fileName() + QStringLiteral(".mp3"),
                                                   QStringLiteral("next.mp3")}
                                     : QStringList{QStringLiteral("next.mp3")});
        QCOMPARE(QDir(WavCacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A source on a disc or a read-only mount converts when an output folder
    // is set: its WAV file goes there for the while, and nothing is left.
    void readOnlySourceFolderWithAnOutputFolder()
    {
        QVERIFY(QDir(user_->path()).mkdir(QStringLiteral("locked")));
        QVERIFY(QDir(user_->path()).mkdir(QStringLiteral("out")));
        const QString source = Copy(QStringLiteral("audio-only.avi"), QStringLiteral("locked/clip.avi"));
        QVERIFY(QFile::setPermissions(User(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));
        settings_.Encoder.UseInputDir = false;
        settings_.Encoder.OutDir = User(QStringLiteral("out/"));
        conv_->Sources.AddFiles({source});
        QCOMPARE(Shown(), QString());
        const TSnapshot before = Snapshot(user_->path());
        bool ran = false;
        {
            const TWithoutDacOverride heldToModes;
            QFile probe(User(QStringLiteral("locked/probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("This process writes into read-only folders and cannot give that up here.");
            }
            ran = RunBatch();
        }
        QVERIFY(ran);
        QCOMPARE(Shown(), Done);
        CheckFolder(before, {QStringLiteral("out/clip.mp3")});
    }

    // A name in another encoding (Latin-1 bytes in a UTF-8 system) has no
    // QString that names it: what the file dialog gives leads nowhere, and the
    // file is reported for its name and left alone.
    void nameNotInTheSystemEncoding()
    {
        const QByteArray raw = QFile::encodeName(user_->path()) + "/caf\xe9.avi";
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("audio-only.avi")), User(QStringLiteral("cafe.avi"))));
        QCOMPARE(::rename(QFile::encodeName(User(QStringLiteral("cafe.avi"))).constData(), raw.constData()), 0);
        const QString chosen = QFile::decodeName(raw);
        const TSnapshot before = Snapshot(user_->path());
        conv_->Sources.AddFiles({chosen});
        QCOMPARE(Shown(), Lines({QStringLiteral("Error: This file could not be added:\r\n\r\n") + chosen +
                                 QStringLiteral(": name not UTF-8")}));
        QCOMPARE(conv_->List.size(), 0);
        QCOMPARE(Snapshot(user_->path()), before);
    }

    void awkwardNames_data()
    {
        QTest::addColumn<QString>("source");   // the source's base name
        QTest::addColumn<QString>("folder");   // the output folder's name
        QTest::addColumn<QString>("inside");   // the source's own folder ("" for the user's folder)
        QTest::newRow("blanks") << QStringLiteral("  a clip  with blanks ") << QStringLiteral("out put ") << QString();
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\"") << QStringLiteral("\"double\" 'single'") << QString();
        QTest::newRow("command substitution") << QStringLiteral("$(touch pwned)") << QStringLiteral("$(touch pwned) out") << QString();
        QTest::newRow("backquotes") << QStringLiteral("`touch pwned`") << QStringLiteral("`touch pwned`") << QString();
        QTest::newRow("separators") << QStringLiteral("a; touch pwned & b | c") << QStringLiteral("; & |") << QString();
        QTest::newRow("leading dash") << QStringLiteral("-V 9 --help") << QStringLiteral("-o out") << QString();
        QTest::newRow("backslashes") << QStringLiteral("x\\\\\\\" y\\\\") << QStringLiteral("dir\\\\") << QString();
        QTest::newRow("non-ASCII and emoji") << QStringLiteral("Grüße 音楽 🎵") << QStringLiteral("Ausgabe ñ 🎧") << QString();
        QTest::newRow("tab and line break") << QStringLiteral("tab\there\nnext line") << QStringLiteral("tab\tout") << QString();
        // Its name would put lines of its own into the settings file, where LastOpenDir is written.
        QTest::newRow("line breaks in the source's folder")
            << QStringLiteral("clip") << QStringLiteral("out")
            << QStringLiteral("in\n[System]\nEncoder=not-lame\n[General]\nUseInputDir=1\n");
    }

    // Each name reaches the pipeline and lame as it is: the MP3 gets the
    // source's name in the chosen folder, and no name runs anything.
    void awkwardNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, folder);
        QFETCH(QString, inside);
        QVERIFY(QDir(user_->path()).mkdir(folder));
        if (!inside.isEmpty()) QVERIFY(QDir(user_->path()).mkdir(inside));
        settings_.Encoder.UseInputDir = false;
        settings_.Encoder.OutDir = User(folder) + QLatin1Char('/');
        const QString path = Copy(QStringLiteral("audio-only.avi"),
                                  (inside.isEmpty() ? QString() : inside + QLatin1Char('/')) + source + QStringLiteral(".avi"));
        const TSnapshot before = Snapshot(user_->path());
        const auto settingsLines = [] {
            QFile ini(SettingsFileName());
            return ini.open(QIODevice::ReadOnly) ? ini.readAll().count('\n') : -1;
        };
        const qsizetype linesBefore = settingsLines();
        conv_->Sources.AddFiles({path});
        QCOMPARE(conv_->List.size(), 1);
        QVERIFY(RunBatch());
        QCOMPARE(Shown(), Lines(QStringList{Done}));
        CheckFolder(before, {folder + QLatin1Char('/') + source + QStringLiteral(".mp3")});
        for (const QString& place : {QDir::currentPath(), program_->Path(), QDir::tempPath()})
            QVERIFY2(!QFileInfo::exists(place + QStringLiteral("/pwned")), qPrintable(place));
        // The settings file has the lines it had: LastOpenDir changes in place or not at all.
        QCOMPARE(settingsLines(), linesBefore);
    }
};

QTEST_GUILESS_MAIN(MediaRobustnessTest)
#include "tst_robustness_media.moc"
