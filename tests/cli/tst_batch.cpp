// quillmere-batch end to end: a copy of the program in a temporary folder with its own files.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <cstring>

#include "support/TestSupport.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace {



struct Result {
    int Status = -1;
    QStringList Lines;
    QByteArray Err;
    // What the program said, for a failing assertion.
    QByteArray Said() const
    {
        return QStringLiteral("status %1\nstdout: %2\nstderr: %3")
            .arg(Status)
            .arg(Lines.join(u'\n'), QString::fromUtf8(Err))
            .toUtf8();
    }
};

// Result lines in name order: sources converted at once end in any order.
QStringList Sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString Program() const { return dir_.filePath(QStringLiteral("bin/quillmere-batch")); }
    QString Media(const QString& name) const { return dir_.filePath(QStringLiteral("media/") + name); }

    void UseEncoder(const QString& path, const QString& more = {})
    {
        WriteFile(dir_.filePath(QStringLiteral("bin/quillmere.ini")),
              (QStringLiteral("[System]\nEncoder=%1\nPriority=1\n").arg(path) + more).toUtf8());
    }

    Result Run(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(Program(), args);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) qFatal("quillmere-batch did not end");
        Result r;
        r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.Err = p.readAllStandardError();
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("media")));
        QVERIFY(QFile::copy(BinDir() + QStringLiteral("/quillmere-batch"), Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), dir_.filePath(QStringLiteral("bin/quillmere.dat"))));
    }

    void init()
    {
        UseEncoder(QStandardPaths::findExecutable(QStringLiteral("lame")));
        QDir media(dir_.filePath(QStringLiteral("media")));
        for (const QString& f : media.entryList(QDir::Files)) media.remove(f);
        QFile::copy(FixturePath(QStringLiteral("clip.avi")), Media(QStringLiteral("one film.avi")));
        QFile::copy(FixturePath(QStringLiteral("clip.wmv")), Media(QStringLiteral("two.wmv")));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no files") << QStringList{};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("x.avi")};
        QTest::newRow("bad overwrite answer") << QStringList{QStringLiteral("--overwrite=maybe"), QStringLiteral("x.avi")};
        QTest::newRow("missing output folder")
            << QStringList{QStringLiteral("--output-dir"), QStringLiteral("/no/such/folder"), QStringLiteral("x.avi")};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Result r = Run(args);
        QVERIFY2(r.Status == 2, r.Said().constData());
        QVERIFY(r.Lines.isEmpty());
        QVERIFY(!r.Err.isEmpty());
    }

    void helpAndVersion()
    {
        const Result h = Run({QStringLiteral("--help")});
        QVERIFY2(h.Status == 0, h.Said().constData());
        const Result v = Run({QStringLiteral("--version")});
        QVERIFY2(v.Status == 0, v.Said().constData());
        QCOMPARE(v.Lines, QStringList{QStringLiteral("quillmere-batch 1.1")});
    }

    void convertsEveryFile()
    {
        const Result r = Run({Media(QStringLiteral("one film.avi")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 0, r.Said().constData());
        // Converted at once, they may end in either order.
        QCOMPARE(Sorted(r.Lines), (QStringList{Media(QStringLiteral("one film.mp3")), Media(QStringLiteral("two.mp3"))}));
        QVERIFY(!QFile::exists(Media(QStringLiteral("one film.wav"))));
        // The settings file is written only as a conversion in the window writes it.
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("bin"))).entryList(QDir::Files).size(), 4);  // program, .dat, .ini, .lst
    }

    void missingFileAmongGoodOnes()
    {
        const QString outDir = dir_.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        const Result r = Run({QStringLiteral("--output-dir"), outDir, Media(QStringLiteral("one film.avi")),
                              Media(QStringLiteral("gone.avi")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(Sorted(r.Lines), (QStringList{Media(QStringLiteral("gone.avi")) + QStringLiteral(": No such file"),
                                       outDir + QStringLiteral("/one film.mp3"), outDir + QStringLiteral("/two.mp3")}));
        QVERIFY(!QFile::exists(Media(QStringLiteral("one film.mp3"))));
    }

    // A folder gives the files under it that the window's open dialog offers, in
    // name order; one without any is reported, and the rest goes on.
    void foldersGiveTheirFiles()
    {
        QTemporaryDir tree;
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("films/sub")));
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("empty")));
        const QString films = tree.filePath(QStringLiteral("films"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wmv")), films + QStringLiteral("/b.wmv")));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), films + QStringLiteral("/sub/a.avi")));
        WriteFile(films + QStringLiteral("/notes.txt"), "not a film\n");
        const QByteArray notes = FileHash(films + QStringLiteral("/notes.txt"));
        const QByteArray wmv = FileHash(films + QStringLiteral("/b.wmv"));
        const Result r = Run({films, tree.filePath(QStringLiteral("empty"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(Sorted(r.Lines), (QStringList{tree.filePath(QStringLiteral("empty")) +
                                           QStringLiteral(": No files of the types Quillmere converts"),
                                       films + QStringLiteral("/b.mp3"), films + QStringLiteral("/sub/a.mp3")}));
        QCOMPARE(FileHash(films + QStringLiteral("/notes.txt")), notes);
        QCOMPARE(FileHash(films + QStringLiteral("/b.wmv")), wmv);
        QCOMPARE(QDir(films).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("b.mp3"), QStringLiteral("b.wmv"), QStringLiteral("notes.txt"), QStringLiteral("sub")}));
        QCOMPARE(QDir(films + QStringLiteral("/sub")).entryList(QDir::Files),
                 (QStringList{QStringLiteral("a.avi"), QStringLiteral("a.mp3")}));
    }

    void unplayableFileIsReported()
    {
        WriteFile(Media(QStringLiteral("text.wmv")), "not a film at all\n");
        const Result r = Run({Media(QStringLiteral("text.wmv")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(r.Lines.size(), 2);
        // Reported at adding, before the batch begins.
        QVERIFY(r.Lines.at(0).startsWith(Media(QStringLiteral("text.wmv")) + QStringLiteral(": The File format is unsupported")));
        QCOMPARE(r.Lines.at(1), Media(QStringLiteral("two.mp3")));
    }

    // A source that decodes to a fraction of its length is that source's failure;
    // what could be decoded stays, and the batch goes on.
    void damagedSourceIsAFailure()
    {
        QFile tone(FixturePath(QStringLiteral("tone5.wma")));
        QVERIFY(tone.open(QIODevice::ReadOnly));
        QByteArray bytes = tone.readAll();
        WriteFile(Media(QStringLiteral("damaged.wma")), bytes.remove(bytes.size() * 4 / 10, 1));
        const QByteArray before = FileHash(Media(QStringLiteral("damaged.wma")));
        const Result r = Run({Media(QStringLiteral("damaged.wma")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Err.constData());
        QCOMPARE(Sorted(r.Lines), (QStringList{Media(QStringLiteral("damaged.wma")) +
                                           QStringLiteral(": only 0:02 of 0:05 could be decoded; the source may be damaged"),
                                       Media(QStringLiteral("two.mp3"))}));
        QVERIFY(QFile::exists(Media(QStringLiteral("damaged.mp3"))));
        QCOMPARE(FileHash(Media(QStringLiteral("damaged.wma"))), before);
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("media"))).entryList(QDir::Files),
                 (QStringList{QStringLiteral("damaged.mp3"), QStringLiteral("damaged.wma"), QStringLiteral("one film.avi"),
                              QStringLiteral("two.mp3"), QStringLiteral("two.wmv")}));
    }

    void overwriteNoKeepsTheFile()
    {
        WriteFile(Media(QStringLiteral("two.mp3")), "mine");
        const QByteArray before = FileHash(Media(QStringLiteral("two.mp3")));
        const Result r = Run({QStringLiteral("--overwrite"), QStringLiteral("no"), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(FileHash(Media(QStringLiteral("two.mp3"))), before);
        QVERIFY(r.Lines.at(0).contains(QStringLiteral("already exists")));
        // Without a terminal the default is the same.
        const Result noTerminal = Run({Media(QStringLiteral("two.wmv"))});
        QVERIFY2(noTerminal.Status == 1, noTerminal.Said().constData());
        QCOMPARE(FileHash(Media(QStringLiteral("two.mp3"))), before);
        const Result yes = Run({QStringLiteral("--overwrite=yes"), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(yes.Status == 0, yes.Said().constData());
        QVERIFY(FileHash(Media(QStringLiteral("two.mp3"))) != before);
    }

    void controlCharactersInNames_data()
    {
        QTest::addColumn<QString>("name");      // the source's base name
        QTest::addColumn<QString>("shown");     // as its result line shows it
        QTest::addColumn<bool>("playable");
        QTest::newRow("line break") << QStringLiteral("two\nlines") << QStringLiteral("two\\nlines") << true;
        QTest::newRow("tab, carriage return, escape")
            << QStringLiteral("a\tb\rc\x1b[2Jd") << QStringLiteral("a\\x09b\\x0dc\\x1b[2Jd") << true;
        QTest::newRow("unplayable, with a line break")
            << QStringLiteral("not\nplayable") << QStringLiteral("not\\nplayable") << false;
    }

    // One line per source: a name cannot start a result line of its own or
    // drive the terminal. Every other character is shown as it is.
    void controlCharactersInNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, playable);
        const QString source = Media(name + QStringLiteral(".wmv"));
        if (playable)
            QVERIFY(QFile::copy(Media(QStringLiteral("two.wmv")), source));
        else
            WriteFile(source, "not a film at all\n");
        const QByteArray before = FileHash(source);
        const Result r = Run({source});
        const QString display = Media(shown + (playable ? QStringLiteral(".mp3") : QStringLiteral(".wmv")));
        QVERIFY2(r.Status == (playable ? 0 : 1), r.Err.constData());
        QCOMPARE(r.Lines.size(), 1);
        if (playable)
            QCOMPARE(r.Lines.at(0), display);
        else
            QVERIFY2(r.Lines.at(0).startsWith(display + QStringLiteral(": The File format is unsupported")),
                     qPrintable(r.Lines.at(0)));
        QCOMPARE(FileHash(source), before);
        QCOMPARE(QFile::exists(Media(name + QStringLiteral(".mp3"))), playable);
        QVERIFY(!QFile::exists(Media(name + QStringLiteral(".wav"))));
    }

    void tagsCarriedIntoMp3_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");       // the source's name in the test
        QTest::addColumn<QString>("settings");   // more of the settings file
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");      // empty: no ID3v2 tag at all
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QString>("more");       // the year and the comment: "2004|A note"
        QTest::addColumn<bool>("id3v1");
        const QString title = QStringLiteral("Song Title"), artist = QStringLiteral("Some Artist"),
                      album = QStringLiteral("Some Album");
        const QString none;
        QTest::newRow("WMA, ASF tags") << "tagged.wma" << "a.wma" << none << QStringList{} << title << artist << album << none << none << true;
        QTest::newRow("WMV, ASF tags") << "tagged.wmv" << "a.wmv" << none << QStringList{} << title << artist << album << none << none << true;
        QTest::newRow("AVI, INFO chunk") << "tagged.avi" << "a.avi" << none << QStringList{} << title << artist << album
                                         << QStringLiteral("Rock") << QStringLiteral("2004|A note") << true;
        QTest::newRow("RealMedia, title and author") << "tagged.rm" << "a.rm" << none << QStringList{} << title << artist << none
                                                     << none << none << true;
        QTest::newRow("MPEG without tags: the file name") << "clip.mpg" << "My Song.mpg" << none << QStringList{}
                                                          << QStringLiteral("My Song") << none << none << none << none << true;
        QTest::newRow("AVI without tags: the name without its extension")
            << "clip.avi" << "one.two.avi" << none << QStringList{} << QStringLiteral("one.two") << none << none << none << none << true;
        QTest::newRow("Japanese, Cyrillic and emoji: no ID3v1")
            << "tagged-utf8.avi" << "a.avi" << none << QStringList{}
            << QStringLiteral("日本語のタイトル 🎵") << QStringLiteral("Исполнитель") << none << none << none << false;
        QTest::newRow("a very long value") << "tagged-long.wma" << "a.wma" << none << QStringList{}
                                           << QStringLiteral("Long title ").repeated(100).trimmed() << artist << none << none << none << true;
        QTest::newRow("custom options set the title")
            << "tagged.wma" << "a.wma" << QStringLiteral("[Expert]\nCustomOptions=--tt \"My Own\" -t\n") << QStringList{}
            << QStringLiteral("My Own") << artist << album << none << none << true;
        QTest::newRow("--no-tags") << "tagged.wma" << "a.wma" << none << QStringList{QStringLiteral("--no-tags")} << none << none
                                   << none << none << none << false;
        QTest::newRow("CopyTags off") << "tagged.wma" << "a.wma" << QStringLiteral("[Options]\nCopyTags=0\n") << QStringList{}
                                      << none << none << none << none << none << false;
    }

    // The source's tags, read back with TagLib and with ffprobe.
    void tagsCarriedIntoMp3()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(QString, settings);
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(QString, genre);
        QFETCH(QString, more);
        QFETCH(bool, id3v1);
        UseEncoder(QStandardPaths::findExecutable(QStringLiteral("lame")), settings);
        const QString source = Media(name);
        QVERIFY(QFile::copy(FixturePath(fixture), source));
        const QByteArray before = FileHash(source);
        const QString mp3 = Media(QFileInfo(name).completeBaseName() + QStringLiteral(".mp3"));
        const Result r = Run(args << source);
        QVERIFY2(r.Status == 0, r.Said().constData());
        QCOMPARE(r.Lines, QStringList{mp3});
        QCOMPARE(FileHash(source), before);
        QStringList left{QStringLiteral("one film.avi"), QFileInfo(mp3).fileName(), name, QStringLiteral("two.wmv")};
        left.sort();
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("media"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);

        {
            TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
            QVERIFY(file.isValid());
            QCOMPARE(file.hasID3v2Tag(), !title.isEmpty());
            QCOMPARE(file.hasID3v1Tag(), id3v1);
            if (file.hasID3v2Tag()) {
                TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
                QCOMPARE(tag->header()->majorVersion(), 4u);
                for (TagLib::ID3v2::Frame* frame : tag->frameList())
                    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
                        QCOMPARE(int(text->textEncoding()), int(TagLib::String::UTF8));
                const auto q = [](const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); };
                QCOMPARE(q(tag->title()), title);
                QCOMPARE(q(tag->artist()), artist);
                QCOMPARE(q(tag->album()), album);
                QCOMPARE(q(tag->genre()), genre);
                QCOMPARE(QStringLiteral("%1|%2").arg(tag->year()).arg(q(tag->comment())),
                         more.isEmpty() ? QStringLiteral("0|") : more);
            }
            if (id3v1) QCOMPARE(QString::fromStdString(file.ID3v1Tag()->title().to8Bit(true)), title.left(30));
        }

        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                               QStringLiteral("format_tags=title,artist"), QStringLiteral("-of"),
                                               QStringLiteral("default=nw=1"), mp3});
        QVERIFY(probe.waitForFinished(30000));
        const QString probed = QString::fromUtf8(probe.readAllStandardOutput());
        QStringList expected;
        if (!title.isEmpty()) expected << QStringLiteral("TAG:title=") + title;
        if (!artist.isEmpty()) expected << QStringLiteral("TAG:artist=") + artist;
        QStringList got = probed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
    }

    void missingEncoderEndsTheBatch()
    {
        UseEncoder(dir_.filePath(QStringLiteral("bin/no-lame")));
        const Result r = Run({Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QVERIFY(r.Err.contains("couldn't be found"));
        // No later batch of this run would take the WAV file up again: it goes.
        QVERIFY(!QFile::exists(Media(QStringLiteral("two.wav"))));
    }

    void interruptDuringEncoding_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("nohup");  // started with SIGHUP ignored
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP: the terminal closed") << int(SIGHUP) << false;
        QTest::newRow("SIGQUIT") << int(SIGQUIT) << false;
        QTest::newRow("SIGHUP under nohup: carries on") << int(SIGHUP) << true;
    }

    void interruptDuringEncoding()
    {
        QFETCH(int, signo);
        QFETCH(bool, nohup);
        // An encoder that starts its output, leaves a child of its own and waits for it.
        const QString fake = dir_.filePath(QStringLiteral("bin/hanging-lame"));
        WriteFile(fake, "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\nsleep 60 &\necho $! > \"${last%/*}/encoder.child\"\nwait\n", true);
        UseEncoder(fake);
        QProcess p;
        // Whatever the test runner ignores, the batch starts as from a terminal (or nohup).
        p.setChildProcessModifier([nohup] {
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
            if (nohup) ::signal(SIGHUP, SIG_IGN);
        });
        p.start(Program(), {Media(QStringLiteral("two.wmv"))});
        QVERIFY(p.waitForStarted());
        const QString child = Media(QStringLiteral("encoder.child"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(child) && QFile(child).size() > 0, 20000);
        QFile f(child);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t grandchild = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(grandchild > 0);
        QFile::remove(child);
        // The encoder runs, so the batch has set up its signals.
        QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray masks = status.readAll();
        const auto has = [&](const char* field) {
            const qsizetype at = masks.indexOf(field) + qsizetype(std::strlen(field));
            return (masks.mid(at, masks.indexOf('\n', at) - at).trimmed().toULongLong(nullptr, 16) >> (signo - 1)) & 1;
        };
        // Ignored under nohup; otherwise held for the batch to read (blocked, or caught).
        QCOMPARE(has("SigIgn:"), quint64(nohup));
        QCOMPARE(has("SigBlk:") || has("SigCgt:"), quint64(!nohup));
        ::kill(pid_t(p.processId()), signo);
        // Ignored, the signal changes nothing: the encoder ends with its child and the file counts.
        if (nohup) ::kill(grandchild, SIGKILL);
        QVERIFY(p.waitForFinished(20000));
        const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, said.constData());
        QCOMPARE(p.exitCode(), nohup ? 0 : 128 + signo);
        QVERIFY(!QFile::exists(Media(QStringLiteral("two.wav"))));
        QCOMPARE(QFile::exists(Media(QStringLiteral("two.mp3"))), nohup);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(grandchild, 0) != 0, 5000);
    }
};

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
