// quillmere-batch end to end: a copy of the program in a temporary folder with its own files.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>

#include "support/TestSupport.h"

namespace {

// Returns the SHA-1 of the file's whole contents, or an empty array when the file can't be opened.
// Tests take it before and after a run to prove a file was left byte for byte as it was.
QByteArray Hash(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

// Replaces the file's contents. A file that can't be opened ends the whole test program through
// qFatal rather than failing one test. With executable set, the file gets owner read, write and
// execute only, which the fake encoder scripts need to be started.
void Write(const QString& path, const QByteArray& data, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(data);
    f.close();
    if (executable) f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// What one run of the program left behind. Status is the exit code, or -1 when the process did not
// exit normally (see Run). Lines are the non-empty lines of standard output, and Err is standard
// error as raw bytes.
struct Result {
    int Status = -1;
    QStringList Lines;
    QByteArray Err;
};

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The program is a copy inside the temporary folder, so the .ini, .dat and .lst files it finds
    // beside itself are this test's own and not the build tree's.
    QString Program() const { return dir_.filePath(QStringLiteral("bin/quillmere-batch")); }
    QString Media(const QString& name) const { return dir_.filePath(QStringLiteral("media/") + name); }

    // Rewrites the whole settings file beside the copied program with a single [System] section
    // naming the encoder at Priority=1. Each call drops whatever an earlier test wrote there.
    void UseEncoder(const QString& path)
    {
        Write(dir_.filePath(QStringLiteral("bin/quillmere.ini")),
              QStringLiteral("[System]\nEncoder=%1\nPriority=1\n").arg(path).toUtf8());
    }

    // Starts the program, closes its standard input at once and waits up to 60 seconds. Standard
    // input is a pipe at end of file, so the program has no terminal to ask at.
    Result Run(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(Program(), args);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) qFatal("quillmere-batch did not end");
        Result r;
        // A crash or a death by signal gives -1, which no test expects. Only a normal exit's code
        // reaches the comparisons.
        r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // SkipEmptyParts drops the empty piece after the final newline. Output "a\nb\n" therefore
        // gives two lines, not three.
        r.Lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.Err = p.readAllStandardError();
        return r;
    }

private Q_SLOTS:
    // Runs once for the test case. It builds bin/ and media/, copies the built program as owner
    // read and execute, and copies the shipped .dat beside it.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("media")));
        QVERIFY(QFile::copy(BinDir() + QStringLiteral("/quillmere-batch"), Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/app/quillmere.dat"), dir_.filePath(QStringLiteral("bin/quillmere.dat"))));
    }

    // Runs before each test. It restores the real lame found on PATH, because some tests point the
    // settings at another encoder. QFile::copy does not overwrite an existing file, so the media
    // folder is emptied first; otherwise the fixture copies would silently keep earlier tests'
    // leftovers.
    void init()
    {
        UseEncoder(QStandardPaths::findExecutable(QStringLiteral("lame")));
        QDir media(dir_.filePath(QStringLiteral("media")));
        for (const QString& f : media.entryList(QDir::Files)) media.remove(f);
        QFile::copy(FixturePath(QStringLiteral("clip.avi")), Media(QStringLiteral("one film.avi")));
        QFile::copy(FixturePath(QStringLiteral("clip.wmv")), Media(QStringLiteral("two.wmv")));
    }

    // Each row is a command line the program must refuse before touching any file. The last row
    // names an output folder that does not exist.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no files") << QStringList{};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("x.avi")};
        QTest::newRow("bad overwrite answer") << QStringList{QStringLiteral("--overwrite=maybe"), QStringLiteral("x.avi")};
        QTest::newRow("missing output folder")
            << QStringList{QStringLiteral("--output-dir"), QStringLiteral("/no/such/folder"), QStringLiteral("x.avi")};
    }

    // A usage error is exit status 2, with nothing on standard output and an explanation on
    // standard error.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Result r = Run(args);
        QCOMPARE(r.Status, 2);
        QVERIFY(r.Lines.isEmpty());
        QVERIFY(!r.Err.isEmpty());
    }

    void helpAndVersion()
    {
        QCOMPARE(Run({QStringLiteral("--help")}).Status, 0);
        const Result v = Run({QStringLiteral("--version")});
        QCOMPARE(v.Status, 0);
        QCOMPARE(v.Lines, QStringList{QStringLiteral("quillmere-batch 1.1")});
    }

    // Both sources are converted beside themselves, and the MP3 names are printed in argument
    // order. The intermediate WAV of the first source is gone afterwards.
    void convertsEveryFile()
    {
        const Result r = Run({Media(QStringLiteral("one film.avi")), Media(QStringLiteral("two.wmv"))});
        QCOMPARE(r.Status, 0);
        QCOMPARE(r.Lines, (QStringList{Media(QStringLiteral("one film.mp3")), Media(QStringLiteral("two.mp3"))}));
        QVERIFY(!QFile::exists(Media(QStringLiteral("one film.wav"))));
        // The settings file is written only as a conversion in the window writes it.
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("bin"))).entryList(QDir::Files).size(), 4);  // program, .dat, .ini, .lst
    }

    // The output folder is made first because this build needs it to exist. The missing file's
    // line comes first although it was named second, ahead of both converted names.
    void missingFileAmongGoodOnes()
    {
        const QString outDir = dir_.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        const Result r = Run({QStringLiteral("--output-dir"), outDir, Media(QStringLiteral("one film.avi")),
                              Media(QStringLiteral("gone.avi")), Media(QStringLiteral("two.wmv"))});
        QCOMPARE(r.Status, 1);
        QCOMPARE(r.Lines, (QStringList{Media(QStringLiteral("gone.avi")) + QStringLiteral(": No such file"),
                                       outDir + QStringLiteral("/one film.mp3"), outDir + QStringLiteral("/two.mp3")}));
        // With --output-dir the MP3 goes only to that folder, never beside the source.
        QVERIFY(!QFile::exists(Media(QStringLiteral("one film.mp3"))));
    }

    // A text file named .wmv makes the batch fail with status 1. Its line starts with the name and
    // the reason, and the next source still converts.
    void unplayableFileIsReported()
    {
        Write(Media(QStringLiteral("text.wmv")), "not a film at all\n");
        const Result r = Run({Media(QStringLiteral("text.wmv")), Media(QStringLiteral("two.wmv"))});
        QCOMPARE(r.Status, 1);
        QCOMPARE(r.Lines.size(), 2);
        QVERIFY(r.Lines.at(0).startsWith(Media(QStringLiteral("text.wmv")) + QStringLiteral(": The File format is unsupported")));
        QCOMPARE(r.Lines.at(1), Media(QStringLiteral("two.mp3")));
    }

    // A source that decodes to a fraction of its length is that source's failure;
    // what could be decoded stays, and the batch goes on.
    void damagedSourceIsAFailure()
    {
        // The source is the five-second tone fixture with one byte taken out at 40% of its length.
        QFile tone(FixturePath(QStringLiteral("tone5.wma")));
        QVERIFY(tone.open(QIODevice::ReadOnly));
        QByteArray bytes = tone.readAll();
        // QByteArray::remove changes bytes and returns it, so the damaged copy is written in one
        // step. For example, a 10,000-byte file loses byte 4,000.
        Write(Media(QStringLiteral("damaged.wma")), bytes.remove(bytes.size() * 4 / 10, 1));
        // This hash proves below that the damaged source itself is never rewritten.
        const QByteArray before = Hash(Media(QStringLiteral("damaged.wma")));
        const Result r = Run({Media(QStringLiteral("damaged.wma")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Err.constData());
        QCOMPARE(r.Lines, (QStringList{Media(QStringLiteral("damaged.wma")) +
                                           QStringLiteral(": only 0:02 of 0:05 could be decoded; the source may be damaged"),
                                       Media(QStringLiteral("two.mp3"))}));
        QVERIFY(QFile::exists(Media(QStringLiteral("damaged.mp3"))));
        QCOMPARE(Hash(Media(QStringLiteral("damaged.wma"))), before);
        // The listing shows the partial MP3 kept and no WAV or other file left beside the sources.
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("media"))).entryList(QDir::Files),
                 (QStringList{QStringLiteral("damaged.mp3"), QStringLiteral("damaged.wma"), QStringLiteral("one film.avi"),
                              QStringLiteral("two.mp3"), QStringLiteral("two.wmv")}));
    }

    // Three runs over one existing MP3 follow. An explicit "no" keeps it. The default without a
    // terminal keeps it too, because Run closes standard input. Only --overwrite=yes replaces it,
    // shown by a changed hash.
    void overwriteNoKeepsTheFile()
    {
        Write(Media(QStringLiteral("two.mp3")), "mine");
        const QByteArray before = Hash(Media(QStringLiteral("two.mp3")));
        const Result r = Run({QStringLiteral("--overwrite"), QStringLiteral("no"), Media(QStringLiteral("two.wmv"))});
        QCOMPARE(r.Status, 1);
        QCOMPARE(Hash(Media(QStringLiteral("two.mp3"))), before);
        QVERIFY(r.Lines.at(0).contains(QStringLiteral("already exists")));
        // Without a terminal the default is the same.
        QCOMPARE(Run({Media(QStringLiteral("two.wmv"))}).Status, 1);
        QCOMPARE(Hash(Media(QStringLiteral("two.mp3"))), before);
        QCOMPARE(Run({QStringLiteral("--overwrite=yes"), Media(QStringLiteral("two.wmv"))}).Status, 0);
        QVERIFY(Hash(Media(QStringLiteral("two.mp3"))) != before);
    }

    // The settings name an encoder file that does not exist. The batch ends with status 1, and the
    // reason goes to standard error.
    void missingEncoderEndsTheBatch()
    {
        UseEncoder(dir_.filePath(QStringLiteral("bin/no-lame")));
        const Result r = Run({Media(QStringLiteral("two.wmv"))});
        QCOMPARE(r.Status, 1);
        QVERIFY(r.Err.contains("couldn't be found"));
    }

    // Each row is a signal sent to the batch while its encoder runs.
    void interruptDuringEncoding_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    // A fake encoder writes partial output, leaves a background child and waits. The test reads
    // that child's process id, signals the batch, and expects a signal-style exit, no WAV, no MP3,
    // and the child gone.
    void interruptDuringEncoding()
    {
        QFETCH(int, signo);
        // An encoder that starts its output, leaves a child of its own and hangs.
        const QString fake = dir_.filePath(QStringLiteral("bin/hanging-lame"));
        // "for last; do :; done" leaves $last holding the final argument, the MP3 path. The script
        // writes "partial" there, starts "sleep 60" in the background, and stores its pid in
        // "<mp3>.child".
        Write(fake, "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\nsleep 60 &\necho $! > \"$last.child\"\nwait\n", true);
        UseEncoder(fake);
        QProcess p;
        p.start(Program(), {Media(QStringLiteral("two.wmv"))});
        QVERIFY(p.waitForStarted());
        const QString child = Media(QStringLiteral("two.mp3.child"));
        // Polls for a non-empty pid file, so the id is not read while the script is still writing
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(child) && QFile(child).size() > 0, 20000);
        QFile f(child);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const pid_t grandchild = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(grandchild > 0);
        ::kill(pid_t(p.processId()), signo);
        QVERIFY(p.waitForFinished(20000));
        // Exit code 128 plus the signal number, so SIGINT (2) gives 130 and SIGTERM (15) gives
        // 143.
        QCOMPARE(p.exitCode(), 128 + signo);
        QVERIFY(!QFile::exists(Media(QStringLiteral("two.wav"))));
        QVERIFY(!QFile::exists(Media(QStringLiteral("two.mp3"))));
        // kill with signal 0 only checks whether the process exists. A non-zero result within five
        // seconds means the encoder's own child was stopped too.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(grandchild, 0) != 0, 5000);
        QFile::remove(child);
    }
};

// QTEST_GUILESS_MAIN uses a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
