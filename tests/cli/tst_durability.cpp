// An MP3 is on disk before it takes its name, and its name is on disk after:
// read off the system calls of a real quillmere-batch run.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

class TestDurability : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(u"bin"_s) && QDir(dir_.path()).mkpath(u"out"_s));
        QVERIFY(QFile::copy(BinDir() + u"/quillmere-batch"_s, dir_.filePath(u"bin/quillmere-batch"_s)));
        QFile::setPermissions(dir_.filePath(u"bin/quillmere-batch"_s), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + u"/data/quillmere.dat"_s, dir_.filePath(u"bin/quillmere.dat"_s)));
        QVERIFY(QFile::copy(FixturePath(u"clip.wma"_s), dir_.filePath(u"clip.wma"_s)));
    }

    // In order: the partial MP3's data is flushed, it is renamed to the MP3's
    // name, then the output folder is flushed. With an MP3 standing there and
    // "--overwrite yes" the old one is replaced only by a flushed new one.
    void mp3IsFlushedBeforeAndAfterItsName_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::newRow("new MP3") << false;
        QTest::newRow("replacing an MP3") << true;
    }

    void mp3IsFlushedBeforeAndAfterItsName()
    {
        QFETCH(bool, replacing);
        const QString strace = QStandardPaths::findExecutable(u"strace"_s);
        if (strace.isEmpty()) QSKIP("strace is not installed");
        const QString out = dir_.filePath(u"out"_s);
        const QString mp3 = out + u"/clip.mp3"_s;
        QFile::remove(mp3);
        if (replacing) WriteFile(mp3, "an older MP3");
        const QString trace = dir_.filePath(u"trace.txt"_s);
        QProcess run;
        run.start(strace, {u"-f"_s, u"-y"_s, u"-qq"_s, u"-o"_s, trace, u"-e"_s,
                           u"trace=fsync,fdatasync,rename,renameat,renameat2"_s, dir_.filePath(u"bin/quillmere-batch"_s),
                           u"--overwrite"_s, u"yes"_s, u"--output-dir"_s, out, dir_.filePath(u"clip.wma"_s)});
        QVERIFY(run.waitForFinished(300000));
        const QByteArray said = run.readAllStandardOutput() + run.readAllStandardError();
        if (said.contains("Operation not permitted") && said.contains("ptrace")) QSKIP("ptrace is not allowed here");
        QVERIFY2(run.exitCode() == 0, said.constData());
        QVERIFY2(ReadFile(mp3) != "an older MP3", said.constData());

        const QStringList calls = QString::fromUtf8(ReadFile(trace)).split(u'\n', Qt::SkipEmptyParts);
        const auto find = [&](const QRegularExpression& shape, qsizetype from) {
            for (qsizetype i = from; i < calls.size(); ++i)
                if (shape.match(calls[i]).hasMatch()) return i;
            return qsizetype(-1);
        };
        const QString partial = u"\\.clip\\.mp3\\.[0-9A-Za-z]+\\.quillmere-part"_s;
        const qsizetype flushed = find(QRegularExpression(u"f(data)?sync\\(\\d+<[^>]*"_s + partial + u">\\) = 0"_s), 0);
        const qsizetype named = find(QRegularExpression(u"rename(at2?)?\\(.*"_s + partial + u".*clip\\.mp3\""_s), 0);
        const qsizetype folder =
            find(QRegularExpression(u"fsync\\(\\d+<"_s + QRegularExpression::escape(out) + u">\\) = 0"_s), named);
        const QByteArray shown = calls.join(u'\n').toUtf8();
        QVERIFY2(flushed >= 0 && named > flushed, shown.constData());
        QVERIFY2(folder > named, shown.constData());
    }
};

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
