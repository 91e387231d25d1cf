// A chaptered source's MP3, made by quillmere-batch, holds its chapters as
// ID3v2 CHAP frames under a CTOC, at the source's times and with its titles.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include "support/ChapteredMedia.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Converts a TagLib string to QString through UTF-8, so non-Latin titles survive the round trip.
QString Text(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

// The chapters of the MP3's tag, in the order its top-level CTOC lists them.
QStringList ChaptersOf(const QString& mp3, QString* problem)
{
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
    // The comma operator records the reason and returns an empty list, so callers must check
    // problem, not the list's emptiness.
    if (!file.isValid() || !file.hasID3v2Tag()) return *problem = u"no ID3v2 tag"_s, QStringList();
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    TagLib::ID3v2::TableOfContentsFrame* toc = TagLib::ID3v2::TableOfContentsFrame::findTopLevel(tag);
    // A CTOC that exists but is not flagged as ordered is a failure, because the test relies on
    // list order matching chapter order.
    if (!toc || !toc->isOrdered()) return *problem = u"no ordered top-level CTOC"_s, QStringList();
    QStringList chapters;
    // Each child element ID must resolve to a CHAP frame in the same tag; one dangling ID fails
    // the whole read.
    for (const TagLib::ByteVector& id : toc->childElements()) {
        auto* chapter = TagLib::ID3v2::ChapterFrame::findByElementID(tag, id);
        if (!chapter) return *problem = u"CTOC names a missing CHAP"_s, QStringList();
        const TagLib::ID3v2::FrameList titles = chapter->embeddedFrameList("TIT2");
        // Builds "start-end title" in milliseconds, e.g. a chapter from 0 to 60000 titled Opening
        // gives "0-60000 Opening"; with no TIT2 the title part is empty.
        chapters << u"%1-%2 %3"_s.arg(chapter->startTime()).arg(chapter->endTime())
                        .arg(titles.isEmpty() ? QString() : Text(titles.front()->toString()));
    }
    return chapters;
}

} // namespace

class TestChapterFrames : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString Program() const { return dir_.filePath(u"bin/quillmere-batch"_s); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(u"bin"_s) && QDir(dir_.path()).mkpath(u"out"_s));
        // Runs a private copy of the program from the temporary directory.
        QVERIFY(QFile::copy(BinDir() + u"/quillmere-batch"_s, Program()));
        // The permission result is not checked; the copy only needs to be readable and executable
        // by its owner.
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::ExeOwner);
        // The data file is placed in the same bin folder as the copied program.
        QVERIFY(QFile::copy(SourceDir() + u"/data/quillmere.dat"_s, dir_.filePath(u"bin/quillmere.dat"_s)));
    }

    // Each row names one source kind for chaptered::Make to build, all checked against the same
    // expected chapters.
    void chaptersKept_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"mkv", "mp4", "m4b-track", "m4b-nero", "ogg", "opus", "flac-cuesheet", "flac-cue"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    // Each chapter's start and end within one MP3 frame (26 ms) of the source's, its title read back.
    void chaptersKept()
    {
        QFETCH(QString, kind);
        const QString folder = dir_.filePath(kind);
        QVERIFY(QDir().mkpath(folder));
        QString source;
        // An empty result means success; otherwise it holds the error text shown on failure.
        const QByteArray failed = chaptered::Make(folder, kind, &source);
        QVERIFY2(failed.isEmpty(), failed.constData());

        QProcess batch;
        batch.start(Program(), {u"--overwrite"_s, u"yes"_s, u"--output-dir"_s, dir_.filePath(u"out"_s), source});
        // Waits at most 300000 ms, i.e. five minutes, per conversion.
        QVERIFY(batch.waitForFinished(300000));
        QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());

        // completeBaseName drops only the last suffix, so "a.b.mkv" becomes "out/a.b.mp3".
        const QString mp3 = dir_.filePath(u"out/"_s + QFileInfo(source).completeBaseName() + u".mp3"_s);
        QString problem;
        const QStringList chapters = ChaptersOf(mp3, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(chapters.size() == 3, qPrintable(chapters.join(u"; "_s)));
        for (int i = 0; i < 3; ++i) {
            // Times are non-negative, so the only '-' before the first space separates start from
            // end.
            const QStringList parts = chapters[i].split(u' ').first().split(u'-');
            // The last chapter ends at the source's length; every other chapter ends where the
            // next one starts.
            const qint64 end = i < 2 ? chaptered::kStartsMs[i + 1] : chaptered::kLengthMs;
            QVERIFY2(qAbs(parts[0].toLongLong() - chaptered::kStartsMs[i]) <= 26 && qAbs(parts[1].toLongLong() - end) <= 26,
                     qPrintable(chapters.join(u"; "_s)));
            // section from field 1 to the end keeps titles that contain spaces whole.
            QCOMPARE(chapters[i].section(u' ', 1), chaptered::kTitles[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestChapterFrames)
#include "tst_chapter_frames.moc"
