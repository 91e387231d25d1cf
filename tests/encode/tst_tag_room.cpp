// The source's tags go into room the real lame leaves in front of the sound:
// the sound is not moved, and the tag holds what it would hold without the room.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "encode/Id3Writer.h"
#include "settings/LameArguments.h"
#include "settings/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace {

// Where the sound starts: after the ID3v2 tag lame wrote, if any.
qint64 SoundOffset(const QByteArray& mp3)
{
    if (!mp3.startsWith("ID3")) return 0;
    const auto b = [&](int i) { return qint64(quint8(mp3[i])); };
    return 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestTagRoom : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString wav_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        wav_ = dir_.filePath(u"tone.wav"_s);
        QProcess make;
        make.start(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                 u"sine=frequency=440:duration=3"_s, u"-ac"_s, u"2"_s, wav_});
        QVERIFY(make.waitForFinished(-1));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    }

    void tagsFitTheRoom_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("coverBytes");
        QTest::addColumn<QString>("custom");   // the user's own encoder options
        QTest::addColumn<bool>("soundStays");
        QTest::addColumn<int>("chapters");
        QTest::newRow("title and artist") << u"Plain"_s << 0 << QString() << true << 0;
        // lame leaves at most 128,000 bytes of room.
        QTest::newRow("non-Latin title, big cover") << u"夜の歌 – Ночь"_s << 120000 << QString() << true << 0;
        QTest::newRow("user's own tag switches") << u"Plain"_s << 2000 << u"--tt Theirs"_s << false << 0;
        QTest::newRow("two hundred chapters, a cover") << u"Plain"_s << 20000 << QString() << true << 200;
    }

    // Whatever the room, the tag is complete and the sound intact; with room, in place.
    void tagsFitTheRoom()
    {
        QFETCH(QString, title);
        QFETCH(int, coverBytes);
        QFETCH(QString, custom);
        QFETCH(bool, soundStays);
        QFETCH(int, chapters);
        TSourceTags tags;
        tags.Title = title;
        tags.Artist = u"Someone"_s;
        tags.Album = u"An Album"_s;
        tags.Track = 3;
        tags.Loudness = {true, -6.5, 0.987654};
        if (coverBytes > 0) {
            tags.Cover = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(coverBytes, 'x');
            tags.CoverType = u"image/jpeg"_s;
        }
        for (int i = 0; i < chapters; ++i)
            tags.Chapters << TChapter{i * 10000LL, (i + 1) * 10000LL, u"Kapitel %1 – Глава"_s.arg(i + 1), {}};
        TEncoderSettings settings;
        settings.CustomOptions = custom;
        const int room = TagRoom(tags);
        const QString mp3 = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".mp3"_s);
        QProcess lame;
        lame.start(u"lame"_s, QStringList{u"--quiet"_s} + EncoderOptionList(settings, room) + QStringList{wav_, mp3});
        QVERIFY(lame.waitForFinished(-1));
        QVERIFY2(lame.exitCode() == 0, lame.readAllStandardError().constData());

        const QByteArray before = ReadAll(mp3);
        const QByteArray sound = before.mid(SoundOffset(before));
        QString summary, error;
        QVERIFY2(WriteSourceTags(mp3, tags, &summary, &error, ReservesTagRoom(settings, room)), qPrintable(error));
        const QByteArray after = ReadAll(mp3);

        // ID3v1 may follow at the end; the sound itself is unchanged.
        QVERIFY(after.mid(SoundOffset(after)).startsWith(sound.left(sound.size() - 128)));
        if (soundStays) QCOMPARE(SoundOffset(after), SoundOffset(before));

        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        QVERIFY(file.hasID3v2Tag());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        const QString expectedTitle = custom.isEmpty() ? title : u"Theirs"_s;
        QCOMPARE(QString::fromStdString(tag->title().to8Bit(true)), expectedTitle);
        QCOMPARE(QString::fromStdString(tag->artist().to8Bit(true)), u"Someone"_s);
        QCOMPARE(tag->track(), 3u);
        QCOMPARE(tag->frameList("APIC").size(), coverBytes > 0 ? 1u : 0u);
        QCOMPARE(tag->frameList("CHAP").size(), unsigned(chapters));
        QCOMPARE(tag->frameList("CTOC").size(), chapters > 0 ? 1u : 0u);
        const auto userText = [&](const char* description) {
            auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, description);
            return frame ? QString::fromStdString(frame->fieldList().back().to8Bit(true)) : QString();
        };
        QCOMPARE(userText("REPLAYGAIN_TRACK_GAIN"), u"-6.50 dB"_s);
        QCOMPARE(userText("REPLAYGAIN_TRACK_PEAK"), u"0.987654"_s);
        // Only what lame writes for its room goes; with the user's switches its tag is theirs.
        if (soundStays) QVERIFY(tag->frameList("TSSE").isEmpty() && tag->frameList("TLEN").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTagRoom)
#include "tst_tag_room.moc"
