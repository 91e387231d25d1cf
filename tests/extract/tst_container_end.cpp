// Whether a container's structure says the file is whole: every fixture as
// generated reads whole, every copy cut short reads cut, and two files joined
// with cat read joined where the demuxer would play only the first.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "extract/ContainerHeader.h"
#include "support/TestSupport.h"

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

const QStringList Containers{S("tone5.avi"), S("tone5.wmv"), S("tone5.wma"), S("tone5.rm"), S("tone5.mpg"),
                             S("clip.avi"),  S("clip.wmv"),  S("clip.rm"),   S("clip.mpg"), S("clip.mpeg"),
                             S("mono-8k.avi")};

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString Describe(const TContainerEnd& end)
{
    return QStringLiteral("cut %1, joined %2, declared %3 s, trailing %4 bytes")
        .arg(end.CutShort)
        .arg(end.Joined)
        .arg(double(end.DeclaredAudio) / 1e7)
        .arg(end.TrailingBytes);
}

} // namespace

class TstContainerEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeFilesReadWhole_data();
    void wholeFilesReadWhole();
    void cutFilesReadCut_data();
    void cutFilesReadCut();
    void joinedFiles_data();
    void joinedFiles();
    void trailingBytes_data();
    void trailingBytes();
    void otherFilesSayNothing();
};

void TstContainerEnd::wholeFilesReadWhole_data()
{
    QTest::addColumn<QString>("fixture");
    for (const QString& name : Containers) QTest::newRow(qPrintable(name)) << name;
    QTest::newRow("short-sound.avi") << S("short-sound.avi");
    QTest::newRow("clip.dat") << S("clip.dat");
    QTest::newRow("two-audio.avi") << S("two-audio.avi");
}

void TstContainerEnd::wholeFilesReadWhole()
{
    QFETCH(QString, fixture);
    const TContainerEnd end = ReadContainerEnd(FixturePath(fixture));
    QVERIFY2(!end.CutShort && !end.Joined && end.TrailingBytes == 0, qPrintable(Describe(end)));
}

void TstContainerEnd::cutFilesReadCut_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("percent");
    for (const QString& name : Containers)
        for (int percent : {10, 30, 50, 70, 95})
            QTest::addRow("%s at %d%%", qPrintable(name), percent) << name << percent;
}

void TstContainerEnd::cutFilesReadCut()
{
    QFETCH(QString, fixture);
    QFETCH(int, percent);
    const QByteArray whole = ReadFile(FixturePath(fixture));
    QVERIFY(!whole.isEmpty());
    QTemporaryDir dir;
    const QString cut = dir.filePath(fixture);
    // Off any pack or block boundary: a cut there cannot be told from a file split on purpose.
    QVERIFY(Write(cut, whole.left(whole.size() * percent / 100 + 1001)));
    const TContainerEnd end = ReadContainerEnd(cut);
    QVERIFY2(end.CutShort, qPrintable(Describe(end)));
    const TContainerEnd wholeEnd = ReadContainerEnd(FixturePath(fixture));
    // The length the whole file would have held, where its header declares one.
    if (wholeEnd.DeclaredAudio > 0) QCOMPARE(end.DeclaredAudio, wholeEnd.DeclaredAudio);
}

void TstContainerEnd::joinedFiles_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("joined");   // the demuxer would stop at the first file's end
    QTest::newRow("avi") << S("tone5.avi") << true;
    QTest::newRow("wmv") << S("tone5.wmv") << true;
    QTest::newRow("wma") << S("tone5.wma") << true;
    // These demuxers play on into the second file: whole.
    QTest::newRow("rm") << S("tone5.rm") << false;
    QTest::newRow("mpg") << S("tone5.mpg") << false;
}

void TstContainerEnd::joinedFiles()
{
    QFETCH(QString, fixture);
    QFETCH(bool, joined);
    const QByteArray whole = ReadFile(FixturePath(fixture));
    QTemporaryDir dir;
    const QString path = dir.filePath(fixture);
    QVERIFY(Write(path, whole + whole));
    const TContainerEnd end = ReadContainerEnd(path);
    QVERIFY2(end.Joined == joined && !end.CutShort, qPrintable(Describe(end)));
}

// A whole file followed by bytes of no file is whole, with its trailing bytes
// told; followed by a file of another kind, it is joined.
void TstContainerEnd::trailingBytes_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("after");     // "random", or the fixture appended
    QTest::addColumn<QString>("patch");     // "", "riff size" (says 0xFFFF), "data size" (RealMedia's, too short)
    QTest::addColumn<bool>("joined");
    for (const QString& name : {S("tone5.avi"), S("tone5.wmv"), S("tone5.wma"), S("tone5.rm")})
        QTest::addRow("%s + 1 MB of random bytes", qPrintable(name)) << name << S("random") << QString() << false;
    QTest::newRow("avi whose RIFF size says 0xFFFF") << S("tone5.avi") << QString() << S("riff size") << false;
    QTest::newRow("rm whose DATA size is short") << S("tone5.rm") << QString() << S("data size") << false;
    QTest::newRow("avi + wmv") << S("tone5.avi") << S("tone5.wmv") << QString() << true;
    QTest::newRow("wmv + avi") << S("tone5.wmv") << S("tone5.avi") << QString() << true;
    QTest::newRow("rm + wma") << S("tone5.rm") << S("tone5.wma") << QString() << true;
    QTest::newRow("avi + flac") << S("tone5.avi") << S("in-flac.flac") << QString() << true;
}

void TstContainerEnd::trailingBytes()
{
    QFETCH(QString, fixture);
    QFETCH(QString, after);
    QFETCH(QString, patch);
    QFETCH(bool, joined);
    QByteArray bytes = ReadFile(FixturePath(fixture));
    QVERIFY(!bytes.isEmpty());
    if (patch == S("riff size")) {
        QVERIFY(bytes.startsWith("RIFF"));
        bytes.replace(4, 4, QByteArray("\xff\xff\0\0", 4));
    } else if (patch == S("data size")) {
        const qsizetype data = bytes.indexOf("DATA");
        QVERIFY(data > 0);
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + data + 4);
        const quint32 shorter = qToBigEndian(size / 2);
        bytes.replace(data + 4, 4, QByteArray(reinterpret_cast<const char*>(&shorter), 4));
    }
    if (after == S("random")) {
        QRandomGenerator random(20261217);
        QByteArray noise(1 << 20, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        bytes += noise;
    } else if (!after.isEmpty()) {
        bytes += ReadFile(FixturePath(after));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(fixture);
    QVERIFY(Write(path, bytes));
    const TContainerEnd end = ReadContainerEnd(path);
    QVERIFY2(!end.CutShort && end.Joined == joined, qPrintable(Describe(end)));
    if (!joined) QVERIFY2(end.TrailingBytes > 0, qPrintable(Describe(end)));
}

void TstContainerEnd::otherFilesSayNothing()
{
    QTemporaryDir dir;
    // Not a container we read, nothing at all, and a folder.
    for (const QString& path : {FixturePath(S("not-media.avi")), dir.filePath(S("missing.avi")), dir.path()}) {
        const TContainerEnd end = ReadContainerEnd(path);
        QVERIFY2(!end.CutShort && !end.Joined && end.DeclaredAudio == 0, qPrintable(path + S(": ") + Describe(end)));
    }
}

QTEST_GUILESS_MAIN(TstContainerEnd)
#include "tst_container_end.moc"
