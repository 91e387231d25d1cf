// quillmere-batch end to end: a copy of the program in a temporary folder with its own files.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"
#include "cli/ResultReport.h"
#include "cli/RunSettings.h"
#include "settings/Profile.h"
#include "settings/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

using namespace Qt::StringLiterals;

namespace {



// What one run left behind. Lines is standard output split into non-empty lines, Out keeps the
// same output as raw bytes for NUL-separated checks, and Status is -1 unless the process exited
// normally.
struct Result {
    int Status = -1;
    QStringList Lines;      // standard output
    QByteArray Out;         // standard output as it came
    QByteArray Err;
    // Standard error split the same way as Lines. Result and failure notices go here.
    QStringList ErrLines() const { return QString::fromUtf8(Err).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // What the program said, for a failing assertion.
    QByteArray Said() const
    {
        // All three outputs in one text, passed to QVERIFY2 so a failing check shows what the
        // program printed.
        return QStringLiteral("status %1\nstdout: %2\nstderr: %3")
            .arg(Status)
            .arg(Lines.join(u'\n'), QString::fromUtf8(Err))
            .toUtf8();
    }
};

// Result lines in name order: sources converted at once end in any order.
QStringList Sorted(QStringList lines)
{
    // Sorts a copy and returns it, so results of sources converted at the same time compare the
    // same whatever order they finished in.
    lines.sort();
    return lines;
}

// Two track01 files in a tree of discs, and a folder for their MP3s.
struct TDiscs {
    // Root is removed with the TDiscs value, taking the disc tree and the output folder with it.
    QTemporaryDir Root;
    QString Discs, Out;
};
// Builds discs/CD1/track01.avi and discs/CD2/track01.wmv, two sources with the same base name,
// plus an empty out folder. A flat output folder must then number one of the two MP3s.
void MakeDiscs(TDiscs& d)
{
    d.Discs = d.Root.filePath(QStringLiteral("discs"));
    d.Out = d.Root.filePath(QStringLiteral("out"));
    QDir(d.Root.path()).mkpath(QStringLiteral("discs/CD1"));
    QDir(d.Root.path()).mkpath(QStringLiteral("discs/CD2"));
    QDir(d.Root.path()).mkpath(QStringLiteral("out"));
    QFile::copy(FixturePath(QStringLiteral("clip.avi")), d.Discs + QStringLiteral("/CD1/track01.avi"));
    QFile::copy(FixturePath(QStringLiteral("clip.wmv")), d.Discs + QStringLiteral("/CD2/track01.wmv"));
}

// Every file and folder under the path, hidden ones too, with each file's contents.
QStringList Snapshot(const QString& path)
{
    QStringList entries;
    // Hidden and System bring in dot files, FIFOs and symbolic links, and Subdirectories walks the
    // whole tree.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info(file);
        // mid(path.size()) keeps the leading separator, so an entry reads like "/song.wav folder"
        // or "/song.mp3 <hex>". QFileInfo follows symbolic links, so a link to a file is hashed by
        // its target's contents, and a write through the link shows up.
        entries << file.mid(path.size()) + QLatin1Char(' ') +
                       (info.isDir()    ? QStringLiteral("folder")
                        : !info.isFile() ? QStringLiteral("special")   // a pipe or a device: never opened here
                                         : QString::fromLatin1(FileHash(file).toHex()));
    }
    // Sorted, so two snapshots compare equal whatever order the iterator walked the tree in.
    entries.sort();
    return entries;
}

} // namespace

// Each test runs a copy of the built program as an external process in a temporary folder. The
// settings file and a fake or real lame steer it, and the test checks exit status, output lines
// and files left behind. init() resets the media folder and encoder before every test.
class TestBatch : public QObject {
    Q_OBJECT

    TSettings settings_;

    // Holds bin/ (the program, .dat, .ini and any records) and media/ (the sources) for every
    // test.
    QTemporaryDir dir_;
    QString Program() const { return dir_.filePath(QStringLiteral("bin/quillmere-batch")); }
    QString Media(const QString& name) const { return dir_.filePath(QStringLiteral("media/") + name); }

    // Rewrites the whole settings file. The [System] section comes first, and "more" is appended
    // after it, so a test can add sections such as [Expert] or [Options].
    void UseEncoder(const QString& path, const QString& more = {})
    {
        WriteFile(dir_.filePath(QStringLiteral("bin/quillmere.ini")),
              (QStringLiteral("[System]\nEncoder=%1\nPriority=1\n").arg(path) + more).toUtf8());
    }

    // Waits up to 120 seconds. An empty workingDirectory runs the program in the test's own
    // directory, and relative source names then resolve from there.
    Result Run(const QStringList& args, const QString& workingDirectory = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        if (!workingDirectory.isEmpty()) p.setWorkingDirectory(workingDirectory);
        p.start(Program(), args);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) qFatal("quillmere-batch did not end");
        Result r;
        r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // The raw bytes are kept because --print0 separates paths with NUL, which splitting into
        // text lines would hide.
        r.Out = p.readAllStandardOutput();
        r.Lines = QString::fromUtf8(r.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.Err = p.readAllStandardError();
        return r;
    }

    // The result line of a converted source.
    static QString Converted(const QString& source, const QString& mp3) { return source + QStringLiteral(" -> ") + mp3; }
    // The files of the media folder, hidden ones too.
    QStringList MediaFiles() const
    {
        // Lists the media folder's files in name order, including dot files and FIFOs, so a hidden
        // partial MP3 left behind would be seen.
        return QDir(dir_.filePath(QStringLiteral("media"))).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private Q_SLOTS:
    // Runs once. It copies the built program, read and execute only, and the shipped .dat into
    // bin/.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("media")));
        QVERIFY(QFile::copy(BinDir() + QStringLiteral("/quillmere-batch"), Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), dir_.filePath(QStringLiteral("bin/quillmere.dat"))));
    }

    // Runs before each test and restores lame from PATH. It empties the media folder, hidden and
    // special files included, because QFile::copy won't overwrite. The two standard fixtures then
    // go back.
    void init()
    {
        UseEncoder(QStandardPaths::findExecutable(QStringLiteral("lame")));
        QDir media(dir_.filePath(QStringLiteral("media")));
        for (const QString& f : media.entryList(QDir::Files | QDir::Hidden | QDir::System)) media.remove(f);
        QFile::copy(FixturePath(QStringLiteral("clip.avi")), Media(QStringLiteral("one film.avi")));
        QFile::copy(FixturePath(QStringLiteral("clip.wmv")), Media(QStringLiteral("two.wmv")));
    }

    // Each row must be refused as usage. An existing regular file can't be the output folder, and
    // --dry-run can't be combined with --records.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no files") << QStringList{};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("x.avi")};
        QTest::newRow("bad overwrite answer") << QStringList{QStringLiteral("--overwrite=maybe"), QStringLiteral("x.avi")};
        QTest::newRow("output folder that is a file")
            << QStringList{QStringLiteral("--output-dir"), QStringLiteral("/etc/passwd"), QStringLiteral("x.avi")};
        QTest::newRow("a dry run keeps no records")
            << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--records"), QStringLiteral("x.avi")};
    }

    // Status 2 with nothing on standard output: a refused command line converts nothing.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Result r = Run(args);
        QVERIFY2(r.Status == 2, r.Said().constData());
        QVERIFY(r.Lines.isEmpty());
        QVERIFY(!r.Err.isEmpty());
    }

    // A folder converted again: the first run's MP3s lie where this run writes
    // them, so none is a source of its own; one notice says so, nothing fails.
    void folderConvertedTwice()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wma")), folder.filePath(QStringLiteral("a.wma"))));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), folder.filePath(QStringLiteral("b.avi"))));
        const Result first = Run({folder.path()});
        QVERIFY2(first.Status == 0 && first.Lines.size() == 2, first.Said().constData());
        const Result second = Run({QStringLiteral("--overwrite"), QStringLiteral("no"), folder.path()});
        QVERIFY2(second.Status == 0, second.Said().constData());
        QVERIFY2(second.Lines.isEmpty(), second.Said().constData());
        const QStringList notices = second.ErrLines().filter(QStringLiteral("left out"));
        // The single notice counts both MP3s: "2 MP3 file(s)".
        QVERIFY2(notices.size() == 1 && notices.first().startsWith(QStringLiteral("2 MP3 file(s)")), second.Said().constData());
        QCOMPARE(second.ErrLines().filter(QStringLiteral(": skipped: MP3 exists")).size(), 2);
    }

    // A whole file with bytes of no file after it converts and says so; a file
    // of another kind after it is a joint, whatever its kind.
    void trailingDataAndJoinedFiles_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("after");   // "random": a megabyte of random bytes; else a fixture
        QTest::addColumn<QString>("outcome");
        QTest::newRow("wmv + random bytes") << u"tone5.wmv"_s << u"random"_s << u"converted"_s;
        QTest::newRow("avi + random bytes") << u"tone5.avi"_s << u"random"_s << u"converted"_s;
        QTest::newRow("avi + wmv") << u"tone5.avi"_s << u"tone5.wmv"_s << u"failed/joined-files"_s;
    }

    void trailingDataAndJoinedFiles()
    {
        QFETCH(QString, first);
        QFETCH(QString, after);
        QFETCH(QString, outcome);
        QByteArray bytes = ReadFile(FixturePath(first));
        if (after == u"random"_s) {
            // 1 << 20 gives 1,048,576 bytes. fillRange writes noise.size() / 4 = 262,144 32-bit
            // words, which covers every byte of the buffer.
            QByteArray noise(1 << 20, Qt::Uninitialized);
            // A fixed seed makes the noise the same on every run, so a failure repeats.
            QRandomGenerator(20261217).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
            bytes += noise;
        } else {
            bytes += ReadFile(FixturePath(after));
        }
        QTemporaryDir dir;
        // The joined file keeps the first fixture's extension, so "tone5.avi" plus its tail
        // becomes joined.avi.
        const QString source = dir.filePath(u"joined."_s + QFileInfo(first).suffix());
        WriteFile(source, bytes);
        // -v makes the program print the trailing-data notice on standard error. --json gives one
        // object per line.
        const Result r = Run({u"-v"_s, u"--json"_s, source});
        // The first line is the source's object and the second is the summary.
        QCOMPARE(r.Lines.size(), 2);   // the source, then the summary
        const QJsonObject o = QJsonDocument::fromJson(r.Lines.first().toUtf8()).object();
        // Builds "outcome/reason" when reason is a string. A null reason leaves only the outcome,
        // as in "converted".
        const QString got = o.value(u"outcome"_s).toString() +
                            (o.value(u"reason"_s).isString() ? u"/"_s + o.value(u"reason"_s).toString() : QString());
        QVERIFY2(got == outcome, r.Said().constData());
        if (after == u"random"_s) {
            QVERIFY2(o.value(u"trailing_bytes_ignored"_s).toInteger() > 0, r.Said().constData());
            QVERIFY2(r.Err.contains("trailing data ignored"), r.Said().constData());
        }
    }

    // A missing output folder is made, parents and all, as mkdir -p would.
    void missingOutputFolderIsMade()
    {
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("new/deeper"));
        const Result r = Run({QStringLiteral("-v"), QStringLiteral("--output-dir"), folder, Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 0, r.Said().constData());
        QVERIFY2(QFile::exists(folder + QStringLiteral("/two.mp3")), r.Said().constData());
        // The path is compared in its file-system bytes, the form the program prints.
        QVERIFY2(r.Err.contains(QByteArray(QByteArray("output folder created: ") + QFile::encodeName(folder))), r.Said().constData());
    }

    // Neither needs a display, a message table or a settings file; -v is no longer the version.
    void helpAndVersion()
    {
        QTemporaryDir alone;
        const QString program = alone.filePath(QStringLiteral("quillmere-batch"));
        QVERIFY(QFile::copy(Program(), program));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables no display can be reached. With XDG_CONFIG_HOME unset and HOME
        // set to the folder, any configuration the program wrote would land there and fail the
        // final listing.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"}) env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), alone.path());
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(program, args);
            p.waitForFinished(30000);
            return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()));
        };
        const auto [helpStatus, help, helpErr] = run({QStringLiteral("--help")});
        QCOMPARE(helpStatus, 0);
        // Each of these option names must appear somewhere in the help text.
        for (const char* option : {"--json", "--print0", "--set", "--bitrate", "--vbr-quality", "--lame-options", "--only-lame-options",
                                   "--settings", "--no-records", "--quiet", "--verbose", "--skip-existing", "--no-tags", "--normalize", "--version"})
            QVERIFY2(help.contains(QLatin1String(option)), qPrintable(help));
        const auto [versionStatus, version, versionErr] = run({QStringLiteral("--version")});
        QCOMPARE(versionStatus, 0);
        QCOMPARE(version, QStringLiteral("quillmere-batch 1.1\n"));
        QVERIFY(versionErr.isEmpty());
        // -v means verbose, so -v with no files is a usage error (status 2) that prints nothing on
        // standard output.
        const auto [vStatus, vOut, vErr] = run({QStringLiteral("-v")});
        QCOMPARE(vStatus, 2);
        QVERIFY(vOut.isEmpty());
        // Only the program's own file is in the folder: neither run wrote a settings file, records
        // or anything hidden.
        QCOMPARE(QDir(alone.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("quillmere-batch")});
    }

    void convertsEveryFile()
    {
        const Result r = Run({Media(QStringLiteral("one film.avi")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 0, r.Said().constData());
        // Converted at once, they may end in either order.
        QCOMPARE(Sorted(r.Lines), (QStringList{Converted(Media(QStringLiteral("one film.avi")), Media(QStringLiteral("one film.mp3"))),
                                       Converted(Media(QStringLiteral("two.wmv")), Media(QStringLiteral("two.mp3")))}));
        // Without -v a clean run prints nothing on standard error.
        QVERIFY2(r.Err.isEmpty(), r.Said().constData());
        QVERIFY(!QFile::exists(Media(QStringLiteral("one film.wav"))));
    }

    // A script's run writes nothing but MP3s; --records keeps the window's records as a conversion in the window does.
    void recordsOnlyWhenAsked()
    {
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        const QByteArray settings = FileHash(bin + QStringLiteral("/quillmere.ini"));
        // Removes any .lst from an earlier test, so its absence below is down to these runs.
        QFile::remove(bin + QStringLiteral("/quillmere.lst"));
        for (const QStringList& options : {QStringList{QStringLiteral("--no-records")}, QStringList{}}) {
            const Result r = Run(options + QStringList{Media(QStringLiteral("two.wmv"))});
            QVERIFY2(r.Status == 0, r.Said().constData());
            QCOMPARE(FileHash(bin + QStringLiteral("/quillmere.ini")), settings);
            QVERIFY(!QFile::exists(bin + QStringLiteral("/quillmere.lst")));
            // Removing the MP3 makes the next run convert again instead of skipping.
            QFile::remove(Media(QStringLiteral("two.mp3")));
        }
        const Result r = Run({QStringLiteral("--records"), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 0, r.Said().constData());
        QVERIFY(QFile::exists(bin + QStringLiteral("/quillmere.lst")));
        QFile ini(bin + QStringLiteral("/quillmere.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("LastOpenDir="));
    }

    // The missing file fails on standard error while the two others convert into the output
    // folder. The batch status is 1, and no MP3 is written beside the sources.
    void missingFileAmongGoodOnes()
    {
        const QString outDir = dir_.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outDir));
        const Result r = Run({QStringLiteral("--output-dir"), outDir, Media(QStringLiteral("one film.avi")),
                              Media(QStringLiteral("gone.avi")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(Sorted(r.Lines), (QStringList{Converted(Media(QStringLiteral("one film.avi")), outDir + QStringLiteral("/one film.mp3")),
                                       Converted(Media(QStringLiteral("two.wmv")), outDir + QStringLiteral("/two.mp3"))}));
        QCOMPARE(r.ErrLines(), QStringList{Media(QStringLiteral("gone.avi")) + QStringLiteral(": failed: No such file")});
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
        // Each found file is named by its path under the folder as it was given.
        const Result r = Run({QStringLiteral("films/"), QStringLiteral("./empty")}, tree.path());
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(Sorted(r.Lines), (QStringList{Converted(QStringLiteral("films/b.wmv"), films + QStringLiteral("/b.mp3")),
                                       Converted(QStringLiteral("films/sub/a.avi"), films + QStringLiteral("/sub/a.mp3"))}));
        QCOMPARE(r.ErrLines(), QStringList{QStringLiteral("./empty: failed: No files of the types Quillmere converts")});
        QCOMPARE(FileHash(films + QStringLiteral("/notes.txt")), notes);
        QCOMPARE(FileHash(films + QStringLiteral("/b.wmv")), wmv);
        // The only new entries are b.mp3 and sub/a.mp3; notes.txt was not touched.
        QCOMPARE(QDir(films).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("b.mp3"), QStringLiteral("b.wmv"), QStringLiteral("notes.txt"), QStringLiteral("sub")}));
        QCOMPARE(QDir(films + QStringLiteral("/sub")).entryList(QDir::Files),
                 (QStringList{QStringLiteral("a.avi"), QStringLiteral("a.mp3")}));
    }

    // The unplayable source fails with status 1, while the other converts. Its only line is on
    // standard error, and stdout holds just the good conversion.
    void unplayableFileIsReported()
    {
        WriteFile(Media(QStringLiteral("text.wmv")), "not a film at all\n");
        const Result r = Run({Media(QStringLiteral("text.wmv")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(r.Lines, QStringList{Converted(Media(QStringLiteral("two.wmv")), Media(QStringLiteral("two.mp3")))});
        // Reported at adding, before the batch begins.
        QCOMPARE(r.ErrLines().size(), 1);
        QVERIFY2(r.ErrLines().at(0).startsWith(Media(QStringLiteral("text.wmv")) + QStringLiteral(": failed: The File format is unsupported")),
                 r.Said().constData());
    }

    // A source that decodes to a fraction of its length is that source's failure;
    // what could be decoded stays, and the batch goes on.
    void damagedSourceIsAFailure()
    {
        QFile tone(FixturePath(QStringLiteral("tone5.wma")));
        QVERIFY(tone.open(QIODevice::ReadOnly));
        QByteArray bytes = tone.readAll();
        // One byte is cut at 40% of the file. For a 10,000-byte file that is byte 4,000.
        WriteFile(Media(QStringLiteral("damaged.wma")), bytes.remove(bytes.size() * 4 / 10, 1));
        const QByteArray before = FileHash(Media(QStringLiteral("damaged.wma")));
        const Result r = Run({Media(QStringLiteral("damaged.wma")), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(r.Lines, QStringList{Converted(Media(QStringLiteral("two.wmv")), Media(QStringLiteral("two.mp3")))});
        QCOMPARE(r.ErrLines(), QStringList{Media(QStringLiteral("damaged.wma")) +
                                           QStringLiteral(": failed: only 0:02 of 0:05 could be decoded; the source may be damaged")});
        QVERIFY(QFile::exists(Media(QStringLiteral("damaged.mp3"))));
        QCOMPARE(FileHash(Media(QStringLiteral("damaged.wma"))), before);
        // The listing shows the partial damaged.mp3 kept and no WAV or temporary file left.
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("media"))).entryList(QDir::Files),
                 (QStringList{QStringLiteral("damaged.mp3"), QStringLiteral("damaged.wma"), QStringLiteral("one film.avi"),
                              QStringLiteral("two.mp3"), QStringLiteral("two.wmv")}));
    }

    // Too few descriptors for two encoders at once: each source still gets its
    // one result line, whether it converts or fails for want of them.
    void descriptorShortageGivesEveryResult()
    {
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        // The test needs prlimit, so it is skipped rather than failed where prlimit isn't
        // installed.
        if (prlimit.isEmpty()) QSKIP("prlimit (util-linux) is not installed");
        QFile::copy(FixturePath(QStringLiteral("tone5.wma")), Media(QStringLiteral("three.wma")));
        QFile::copy(FixturePath(QStringLiteral("tone5.avi")), Media(QStringLiteral("four.avi")));
        const QStringList sources{Media(QStringLiteral("one film.avi")), Media(QStringLiteral("two.wmv")),
                                  Media(QStringLiteral("three.wma")), Media(QStringLiteral("four.avi"))};
        QProcess p;
        p.start(prlimit, QStringList{QStringLiteral("--nofile=20"), Program(), QStringLiteral("-j"), QStringLiteral("2")} +
                             sources);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(120000));
        Result r;
        r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.Err = p.readAllStandardError();
        const QStringList results = r.Lines + r.ErrLines();
        for (const QString& source : sources) {
            // Counts the lines that begin with this source, as "source -> " or "source: ". Zero
            // means a lost result and two a duplicate.
            const qsizetype lines = std::count_if(results.begin(), results.end(), [&](const QString& line) {
                return line.startsWith(source + QStringLiteral(" -> ")) || line.startsWith(source + QStringLiteral(": "));
            });
            QVERIFY2(lines == 1, r.Said().constData());
        }
        // 0 if both encoders ever got their descriptors and 1 if some source failed. Anything else
        // would be a crash or usage error.
        QVERIFY2(r.Status == 0 || r.Status == 1, r.Said().constData());
        // A source that failed for want of descriptors says so.
        for (const QString& line : r.ErrLines())
            if (line.contains(QStringLiteral(": failed: ")))
                QVERIFY2(line.contains(QStringLiteral("out of resources")) || line.contains(QStringLiteral("Too many open files")),
                         r.Said().constData());
    }

    // A skip is no failure: a re-run over a finished batch ends well.
    void existingMp3IsSkipped_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("--overwrite no") << QStringList{QStringLiteral("--overwrite"), QStringLiteral("no")} << false;
        QTest::newRow("--skip-existing") << QStringList{QStringLiteral("--skip-existing")} << false;
        QTest::newRow("no terminal to ask at") << QStringList{} << false;
        QTest::newRow("--skip-existing --quiet") << QStringList{QStringLiteral("--skip-existing"), QStringLiteral("-q")} << true;
    }

    void existingMp3IsSkipped()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, quiet);
        WriteFile(Media(QStringLiteral("two.mp3")), "mine");
        const QByteArray before = FileHash(Media(QStringLiteral("two.mp3")));
        // The fetched args gets the two sources appended in place, the one with an existing MP3
        // first.
        const Result r = Run(args << Media(QStringLiteral("two.wmv")) << Media(QStringLiteral("one film.avi")));
        QVERIFY2(r.Status == 0, r.Said().constData());
        QCOMPARE(FileHash(Media(QStringLiteral("two.mp3"))), before);
        QCOMPARE(r.Lines, QStringList{Converted(Media(QStringLiteral("one film.avi")), Media(QStringLiteral("one film.mp3")))});
        // Without -q the skip is one line on standard error; with -q nothing is printed there.
        QCOMPARE(r.ErrLines(), quiet ? QStringList{} : QStringList{Media(QStringLiteral("two.wmv")) + QStringLiteral(": skipped: MP3 exists")});
        // The listing, hidden files included, shows the kept MP3 and the new one, and no WAV or
        // temporary file.
        QCOMPARE(MediaFiles(), (QStringList{QStringLiteral("one film.avi"), QStringLiteral("one film.mp3"), QStringLiteral("two.mp3"),
                                            QStringLiteral("two.wmv")}));
    }

    // An MP3 is done only when it holds its whole source: one kept from a
    // source that decoded short, or made from a file that has grown since, is
    // converted again by a run that keeps existing MP3s, and -v and the JSON
    // say why. A whole MP3 of each kind of source is still kept.
    void incompleteMp3IsConvertedAgain_data()
    {
        QTest::addColumn<QString>("first");    // the source's first state: a fixture, "cut:" a fixture cut inside
        QTest::addColumn<QString>("second");   // the fixture the source is replaced by before the rerun; "": as it was
        QTest::addColumn<QString>("firstOutcome");
        QTest::addColumn<QString>("rerunOutcome");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("cut-short source") << u"cut:tone5.wma"_s << QString() << u"failed/cut-short"_s << u"failed/cut-short"_s << true;
        QTest::newRow("file grown since") << u"clip.wma"_s << u"tone5.wma"_s << u"converted"_s << u"converted"_s << true;
        QTest::newRow("whole wma") << u"clip.wma"_s << QString() << u"converted"_s << u"skipped/exists"_s << false;
        QTest::newRow("whole avi") << u"clip.avi"_s << QString() << u"converted"_s << u"skipped/exists"_s << false;
        QTest::newRow("whole wmv") << u"tone5.wmv"_s << QString() << u"converted"_s << u"skipped/exists"_s << false;
    }

    void incompleteMp3IsConvertedAgain()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, firstOutcome);
        QFETCH(QString, rerunOutcome);
        QFETCH(bool, incomplete);
        // "cut:" marks a fixture to damage; the rest of the string is the fixture's name.
        const bool cut = first.startsWith(u"cut:"_s);
        const QString fixture = cut ? first.mid(4) : first;
        QByteArray bytes = ReadFile(FixturePath(fixture));
        // The same one-byte cut at 40% as in damagedSourceIsAFailure.
        if (cut) bytes.remove(bytes.size() * 4 / 10, 1);
        QTemporaryDir dir;
        const QString source = dir.filePath(u"song."_s + QFileInfo(fixture).suffix());
        const QString mp3 = dir.filePath(u"song.mp3"_s);
        WriteFile(source, bytes);
        // Reads the first output line as JSON. With no line, value(0) is empty, the object is
        // empty and the outcome is "".
        const auto outcome = [](const Result& r) -> QString {
            const QJsonObject o = QJsonDocument::fromJson(r.Lines.value(0).toUtf8()).object();
            return o.value(u"outcome"_s).toString() +
                   (o.value(u"reason"_s).isString() ? u"/"_s + o.value(u"reason"_s).toString() : QString());
        };
        const Result made = Run({u"--json"_s, source});
        QVERIFY2(outcome(made) == firstOutcome, made.Said().constData());
        QVERIFY(QFile::exists(mp3));
        // In the "file grown since" row the source is replaced by the longer fixture, so the
        // existing MP3 no longer holds it all.
        if (!second.isEmpty()) WriteFile(source, ReadFile(FixturePath(second)));
        // A new MP3 takes the name as a new file: the same sound may give the same bytes.
        const auto inode = [&mp3] {
            struct stat st {};
            // 0 when stat fails, for example when the MP3 is gone.
            return ::stat(QFile::encodeName(mp3).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        // A new inode after the rerun means the MP3 was written as a new file, even if its bytes
        // came out the same.
        const ino_t before = inode();
        const Result rerun = Run({u"--skip-existing"_s, u"-v"_s, u"--json"_s, source});
        QVERIFY2(outcome(rerun) == rerunOutcome, rerun.Said().constData());
        const QJsonObject o = QJsonDocument::fromJson(rerun.Lines.value(0).toUtf8()).object();
        // existing_mp3_incomplete must be true exactly in the rows that expect a rebuild.
        QVERIFY2(o.value(u"existing_mp3_incomplete"_s).toBool() == incomplete, rerun.Said().constData());
        QVERIFY2(rerun.Err.contains("existing MP3 incomplete") == incomplete, rerun.Said().constData());
        QVERIFY2((inode() != before) == incomplete, rerun.Said().constData());
        // A kept short MP3 says what it is in its own tag; a whole one carries no such mark.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
        // With false, TagLib returns null when the file has no ID3v2 tag instead of making an
        // empty one.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
        // True only when a tag exists and has a user text frame described as QUILLMERE_INCOMPLETE.
        const bool marked = tag && TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "QUILLMERE_INCOMPLETE");
        // The mark is present exactly when the rerun's outcome is a failure, which here is the
        // cut-short row.
        QVERIFY2(marked == rerunOutcome.startsWith(u"failed"_s), rerun.Said().constData());
    }

    // Whatever holds the WAV's name beside the source, the source converts and
    // the other file stays as it was; no WAV of ours is left.
    void takenWavNameConverts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("the user's own WAV") << u"file"_s;
        QTest::newRow("a symbolic link") << u"symlink"_s;
        QTest::newRow("a folder") << u"folder"_s;
        QTest::newRow("a FIFO") << u"fifo"_s;
    }

    // The source still converts, song.mp3 is the only new entry, and every other entry keeps its
    // kind and contents.
    void takenWavNameConverts()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString source = dir.filePath(u"song.avi"_s), wav = dir.filePath(u"song.wav"_s);
        QVERIFY(QFile::copy(FixturePath(u"tone5.avi"_s), source));
        // diary.txt is the symbolic link's target. Snapshot hashes through the link, so anything
        // written through it would change the comparison.
        WriteFile(dir.filePath(u"diary.txt"_s), "the user's own words");
        if (kind == u"file"_s) WriteFile(wav, "a recording of the user's, not ours");
        if (kind == u"symlink"_s) QVERIFY(QFile::link(dir.filePath(u"diary.txt"_s), wav));
        if (kind == u"folder"_s) QVERIFY(QDir().mkdir(wav));
        // A FIFO with owner read and write. Snapshot lists it as "special" and never opens it,
        // since opening it would block.
        if (kind == u"fifo"_s) QCOMPARE(::mkfifo(QFile::encodeName(wav).constData(), 0600), 0);
        const QStringList before = Snapshot(dir.path());
        const Result r = Run({source});
        QVERIFY2(r.Status == 0, r.Said().constData());
        QCOMPARE(r.Lines, QStringList{Converted(source, dir.filePath(u"song.mp3"_s))});
        QStringList after = Snapshot(dir.path());
        // Exactly one song.mp3 entry appears.
        QCOMPARE(after.filter(QRegularExpression(u"^/song\\.mp3 "_s)).size(), 1);
        // The MP3's entry is dropped, so the rest must match the snapshot taken before the run.
        after.removeIf([](const QString& entry) { return entry.startsWith(u"/song.mp3 "_s); });
        QCOMPARE(after, before);
    }

    // --skip-existing and --overwrite=yes together are a usage error, status 2. --overwrite=yes
    // alone replaces the existing MP3, shown by its changed hash.
    void overwriteYesReplaces()
    {
        WriteFile(Media(QStringLiteral("two.mp3")), "mine");
        const QByteArray before = FileHash(Media(QStringLiteral("two.mp3")));
        const Result usage = Run({QStringLiteral("--skip-existing"), QStringLiteral("--overwrite=yes"), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(usage.Status == 2, usage.Said().constData());
        const Result yes = Run({QStringLiteral("--overwrite=yes"), Media(QStringLiteral("two.wmv"))});
        QVERIFY2(yes.Status == 0, yes.Said().constData());
        QVERIFY(FileHash(Media(QStringLiteral("two.mp3"))) != before);
    }

    // A folder argument's tree goes below the output folder; --flat puts every
    // MP3 straight into it, numbering a name that repeats.
    void foldersKeepTheirTree_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("mp3s");   // below the output folder, by source
        QTest::newRow("tree") << QStringList{} << QStringList{QStringLiteral("CD1/track01.mp3"), QStringLiteral("CD2/track01.mp3")};
        QTest::newRow("--flat") << QStringList{QStringLiteral("--flat")}
                                << QStringList{QStringLiteral("track01.mp3"), QStringLiteral("track01 (2).mp3")};
    }

    void foldersKeepTheirTree()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, mp3s);
        TDiscs d;
        MakeDiscs(d);
        // "discs" is relative and resolved from the test root, so the result lines show
        // "discs/CD1/...".
        const Result r = Run(options + QStringList{QStringLiteral("--output-dir"), d.Out, QStringLiteral("discs")}, d.Root.path());
        QVERIFY2(r.Status == 0, r.Said().constData());
        QCOMPARE(Sorted(r.Lines), (QStringList{Converted(QStringLiteral("discs/CD1/track01.avi"), d.Out + QLatin1Char('/') + mp3s.at(0)),
                                       Converted(QStringLiteral("discs/CD2/track01.wmv"), d.Out + QLatin1Char('/') + mp3s.at(1))}));
        QVERIFY2(r.Err.isEmpty(), r.Said().constData());
        QStringList written;
        // Hidden files are listed too, so a leftover temporary file would make the comparison
        // fail.
        QDirIterator it(d.Out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) written << it.next().mid(d.Out.size() + 1);
        written.sort();
        QCOMPARE(written, Sorted(mp3s));
        // Made as mkdir -p makes them.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // Checks the folder holding each MP3: CD1 and CD2 in the tree row, the output folder
        // itself under --flat.
        for (const QString& mp3 : mp3s) {
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(QFileInfo(d.Out + QLatin1Char('/') + mp3).path()).constData(), &st) == 0);
            // 07777 keeps the permission bits plus setuid, setgid and sticky, so any extra bit
            // would also fail the comparison.
            QCOMPARE(st.st_mode & 07777, mode_t(0777 & ~mask));
        }
    }

    // A re-run over an earlier run's "track01 (2).mp3" replaces or keeps that
    // same file: it never adds a third copy. Each MP3 holds "old" beforehand.
    void reRunsBesideNumberedCopies_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("--overwrite yes") << QStringList{QStringLiteral("--overwrite=yes")} << true;
        QTest::newRow("--skip-existing") << QStringList{QStringLiteral("--skip-existing")} << false;
        QTest::newRow("--overwrite no") << QStringList{QStringLiteral("--overwrite"), QStringLiteral("no")} << false;
    }

    void reRunsBesideNumberedCopies()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, replaced);
        TDiscs d;
        MakeDiscs(d);
        // The same two names a flat run produces for the two track01 sources.
        const QString first = d.Out + QStringLiteral("/track01.mp3"), second = d.Out + QStringLiteral("/track01 (2).mp3");
        WriteFile(first, "old");
        WriteFile(second, "old");
        const QByteArray old = FileHash(first);
        const Result r = Run(options + QStringList{QStringLiteral("--flat"), QStringLiteral("--output-dir"), d.Out, QStringLiteral("discs")},
                             d.Root.path());
        QVERIFY2(r.Status == 0, r.Said().constData());
        // Exactly the two files, so no "track01 (3).mp3" was added.
        QCOMPARE(QDir(d.Out).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("track01 (2).mp3"), QStringLiteral("track01.mp3")}));
        QCOMPARE(FileHash(first) != old, replaced);
        QCOMPARE(FileHash(second) != old, replaced);
        // When replacing, each source's line names the same file as before, the CD2 source going
        // to the numbered one. When keeping, nothing is printed on standard output and both skips
        // go to standard error.
        if (replaced) {
            QCOMPARE(Sorted(r.Lines), (QStringList{Converted(QStringLiteral("discs/CD1/track01.avi"), first),
                                           Converted(QStringLiteral("discs/CD2/track01.wmv"), second)}));
            QVERIFY2(r.Err.isEmpty(), r.Said().constData());
        } else {
            QVERIFY2(r.Lines.isEmpty(), r.Said().constData());
            QCOMPARE(Sorted(r.ErrLines()), (QStringList{QStringLiteral("discs/CD1/track01.avi: skipped: MP3 exists"),
                                                QStringLiteral("discs/CD2/track01.wmv: skipped: MP3 exists")}));
        }
    }

    // The plan a real run would follow, and not a byte changed: no MP3, no WAV,
    // no folder, no records, no settings file, and a killed run's leftover stays.
    void dryRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("out");   // "%m" the media folder, "%o" the output folder
        QTest::addColumn<QStringList>("err");
        QTest::addColumn<int>("status");
        // The default places MP3s beside their sources. "one film.mp3" already exists and would be
        // skipped, and the relative discs sources get MP3s under media/discs.
        QTest::newRow("beside the sources")
            << QStringList{} << QStringList{QStringLiteral("%m/two.wmv -> %m/two.mp3"), QStringLiteral("discs/CD1/track01.avi -> %m/discs/CD1/track01.mp3"),
                                            QStringLiteral("discs/CD2/track01.wmv -> %m/discs/CD2/track01.mp3")}
            << QStringList{QStringLiteral("%m/one film.avi: would skip: MP3 exists"), QStringLiteral("%m/gone.avi: would fail: No such file")} << 1;
        QTest::newRow("--overwrite yes")
            << QStringList{QStringLiteral("--overwrite=yes")}
            << QStringList{QStringLiteral("%m/one film.avi -> %m/one film.mp3"), QStringLiteral("%m/two.wmv -> %m/two.mp3"),
                           QStringLiteral("discs/CD1/track01.avi -> %m/discs/CD1/track01.mp3"),
                           QStringLiteral("discs/CD2/track01.wmv -> %m/discs/CD2/track01.mp3")}
            << QStringList{QStringLiteral("%m/gone.avi: would fail: No such file")} << 1;
        QTest::newRow("a tree in an output folder")
            << QStringList{QStringLiteral("--output-dir"), QStringLiteral("%o")}
            << QStringList{QStringLiteral("%m/one film.avi -> %o/one film.mp3"), QStringLiteral("%m/two.wmv -> %o/two.mp3"),
                           QStringLiteral("discs/CD1/track01.avi -> %o/CD1/track01.mp3"), QStringLiteral("discs/CD2/track01.wmv -> %o/CD2/track01.mp3")}
            << QStringList{QStringLiteral("%m/gone.avi: would fail: No such file")} << 1;
        QTest::newRow("--flat")
            << QStringList{QStringLiteral("--flat"), QStringLiteral("--output-dir"), QStringLiteral("%o")}
            << QStringList{QStringLiteral("%m/one film.avi -> %o/one film.mp3"), QStringLiteral("%m/two.wmv -> %o/two.mp3"),
                           QStringLiteral("discs/CD1/track01.avi -> %o/track01.mp3"), QStringLiteral("discs/CD2/track01.wmv -> %o/track01 (2).mp3")}
            << QStringList{QStringLiteral("%m/gone.avi: would fail: No such file")} << 1;
    }

    void dryRun()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        QFETCH(int, status);
        const QString media = dir_.filePath(QStringLiteral("media"));
        QTemporaryDir outDir;
        // Replaces the placeholders in a copy of each line, so the same row data works with this
        // run's folders.
        const auto fill = [&](QStringList lines) {
            for (QString& line : lines) line.replace(QLatin1String("%m"), media).replace(QLatin1String("%o"), outDir.path());
            return lines;
        };
        QVERIFY(QDir(media).mkpath(QStringLiteral("discs/CD1")) && QDir(media).mkpath(QStringLiteral("discs/CD2")));
        QFile::copy(FixturePath(QStringLiteral("clip.avi")), media + QStringLiteral("/discs/CD1/track01.avi"));
        QFile::copy(FixturePath(QStringLiteral("clip.wmv")), media + QStringLiteral("/discs/CD2/track01.wmv"));
        WriteFile(Media(QStringLiteral("one film.mp3")), "mine");
        // A hidden leftover in the form of a killed run's partial file. A dry run must not remove
        // it.
        WriteFile(Media(QStringLiteral(".two.mp3.Ab12cd.quillmere-part")), "a killed run's");
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        // Snapshots of the media, bin and output folders before the run. After the run they must
        // be identical, with nothing created, changed or removed.
        const QStringList before = Snapshot(media) + Snapshot(bin) + Snapshot(outDir.path());
        const QStringList args = fill(options) + QStringList{QStringLiteral("--dry-run"), Media(QStringLiteral("one film.avi")),
                                                             Media(QStringLiteral("two.wmv")), Media(QStringLiteral("gone.avi")),
                                                             QStringLiteral("discs")};
        // Run from the media folder, so "discs" resolves to the tree made above.
        const Result r = Run(args, media);
        const QStringList after = Snapshot(media) + Snapshot(bin) + Snapshot(outDir.path());
        // The tree and the leftover are removed before the checks. A failing check returns early,
        // and init() only empties files, so the folders would otherwise remain for later tests.
        QDir(media + QStringLiteral("/discs")).removeRecursively();
        QFile::remove(Media(QStringLiteral(".two.mp3.Ab12cd.quillmere-part")));
        QVERIFY2(r.Status == status, r.Said().constData());
        QCOMPARE(Sorted(r.Lines), Sorted(fill(out)));
        QCOMPARE(Sorted(r.ErrLines()), Sorted(fill(err)));
        QCOMPARE(after, before);
    }

    // The same plan as JSON: each source's object says "planned" and what would be done.
    void dryRunJson()
    {
        WriteFile(Media(QStringLiteral("one film.mp3")), "mine");
        const QStringList before = Snapshot(dir_.filePath(QStringLiteral("media")));
        const Result r = Run({QStringLiteral("--dry-run"), QStringLiteral("--json"), Media(QStringLiteral("one film.avi")),
                              Media(QStringLiteral("two.wmv")), Media(QStringLiteral("gone.avi"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(Snapshot(dir_.filePath(QStringLiteral("media"))), before);
        QMap<QString, QString> plans;
        QJsonObject summary;
        // The summary is told apart by its type field. Every other line must be a planned source.
        for (const QString& line : r.Lines) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            QVERIFY2(!o.isEmpty(), qPrintable(line));
            if (o.value(QStringLiteral("type")).toString() == QLatin1String("summary")) {
                summary = o;
                continue;
            }
            QCOMPARE(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("planned"));
            // Each plan is "would/reason/mp3", so a conversion reads "convert//<mp3>" and a
            // failure "fail/not-found/".
            plans.insert(o.value(QStringLiteral("source")).toString(),
                         o.value(QStringLiteral("would")).toString() + QLatin1Char('/') + o.value(QStringLiteral("reason")).toString() +
                             QLatin1Char('/') + o.value(QStringLiteral("mp3")).toString());
        }
        QCOMPARE(plans, (QMap<QString, QString>{
                            {Media(QStringLiteral("one film.avi")), QStringLiteral("skip/exists/") + Media(QStringLiteral("one film.mp3"))},
                            {Media(QStringLiteral("two.wmv")), QStringLiteral("convert//") + Media(QStringLiteral("two.mp3"))},
                            {Media(QStringLiteral("gone.avi")), QStringLiteral("fail/not-found/")}}));
        QCOMPARE(summary.value(QStringLiteral("planned")).toInt(), 3);
        QCOMPARE(summary.value(QStringLiteral("converted")).toInt(), 0);
        QCOMPARE(summary.value(QStringLiteral("exit_status")).toInt(), 1);
    }

    // Each row gives the base name as raw bytes and as the lines must show it. A backslash is
    // doubled, and line breaks, control bytes and bytes that are not UTF-8 are escaped.
    void oddNames_data()
    {
        QTest::addColumn<QByteArray>("name");     // the source's base name, as bytes
        QTest::addColumn<QByteArray>("shown");    // as the lines show it
        QTest::addColumn<bool>("playable");
        QTest::addColumn<QString>("failure");     // the start of the reason; empty: converted
        QTest::newRow("line break") << QByteArray("two\nlines") << QByteArray("two\\nlines") << true << QString();
        // The name is already "two\nlines" written with a real backslash, so it is shown as
        // "two\\nlines". It cannot look like the name in the first row.
        QTest::newRow("a backslash and an n") << QByteArray("two\\nlines") << QByteArray("two\\\\nlines") << true << QString();
        // Tab, carriage return and the escape byte are shown as \x09, \x0d and \x1b, so none of
        // them acts on the terminal. The printable characters after them stay as they are.
        QTest::newRow("tab, carriage return, escape")
            << QByteArray("a\tb\rc\x1b[2Jd") << QByteArray("a\\x09b\\x0dc\\x1b[2Jd") << true << QString();
        QTest::newRow("Japanese") << QByteArray("日本語") << QByteArray("日本語") << true << QString();
        QTest::newRow("leading dash") << QByteArray("-x") << QByteArray("-x") << true << QString();
        QTest::newRow("unplayable, with a line break")
            << QByteArray("not\nplayable") << QByteArray("not\\nplayable") << false << QStringLiteral("The File format is unsupported");
        QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfe") << QByteArray("bad\\xff\\xfe") << true
                                   << QStringLiteral("the name is not valid UTF-8");
    }

    // One line per source, given by name after "--" from the source's folder: a
    // name cannot start a line of its own or drive the terminal, and two names
    // never print alike.
    void oddNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        QFETCH(bool, playable);
        QFETCH(QString, failure);
        const QByteArray folder = QFile::encodeName(dir_.filePath(QStringLiteral("media")));
        // The path is built from bytes, so names that aren't valid UTF-8 reach the file system
        // unchanged.
        const std::filesystem::path source(QByteArray(folder + '/' + name + ".wmv").toStdString());
        // A playable row copies two.wmv under the odd name. Otherwise the file is plain text,
        // which the program cannot play.
        if (playable)
            std::filesystem::copy_file(QFile::encodeName(Media(QStringLiteral("two.wmv"))).toStdString(), source);
        else
            std::ofstream(source) << "not a film at all\n";
        const QStringList before = MediaFiles();
        QProcess p;
        p.setWorkingDirectory(QString::fromUtf8(folder));
        // The name's own bytes: QProcess would pass its text.
        p.setProgram(QStringLiteral("/bin/bash"));
        // bash runs $0, the program, on "--" plus the name. printf '%b' turns the shown escapes
        // back into the raw bytes. ".wmv" is added outside the command substitution, so the
        // substitution's dropping of trailing newlines cannot touch the name. "--" keeps "-x.wmv"
        // from being read as an option.
        p.setArguments({QStringLiteral("-c"), QStringLiteral("exec \"$0\" -- \"$(printf '%b' \"$1\").wmv\""), Program(),
                        QString::fromUtf8(shown)});
        p.start();
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        const QByteArray said = "stdout: " + out + "\nstderr: " + err;
        // Only the rows with a failure text exit 1.
        QCOMPARE(p.exitCode(), failure.isEmpty() ? 0 : 1);
        if (failure.isEmpty()) {
            // Standard output is exactly one line: the name as given, the arrow, and the media
            // folder's absolute path with the shown MP3 name.
            QCOMPARE(out, QByteArray(shown + ".wmv -> " + folder + '/' + shown + ".mp3\n"));
            QVERIFY2(err.isEmpty(), said.constData());
            QVERIFY(std::filesystem::exists(QByteArray(folder + '/' + name + ".mp3").toStdString()));
        } else {
            QVERIFY2(out.isEmpty(), said.constData());
            QVERIFY2(err.startsWith(QByteArray(shown + ".wmv: failed: " + failure.toUtf8())), said.constData());
            // A failure is a single line on standard error, however many line breaks the name
            // holds.
            QCOMPARE(err.count('\n'), 1);
            QCOMPARE(MediaFiles(), before);
        }
        std::filesystem::remove(source);
        std::filesystem::remove(QByteArray(folder + '/' + name + ".mp3").toStdString());
    }

    // Settings for this run: what the encoder is given (-v shows it); the settings file stays as it was.
    void runSettings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("otherSettings");   // the file --settings reads ("%1" in args)
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");        // in the encoder's arguments, or in the usage error
        // Turns a UTF-8 literal into QString, so the rows stay short.
        const auto L = [](const char* s) { return QString::fromUtf8(s); };
        const QString none;
        // The spaces on both sides make the expected text match whole arguments in the encoder
        // line.
        QTest::newRow("the program's own options") << QStringList{} << none << 0 << L(" --noreplaygain --pad-id3v2-size ");
        QTest::newRow("-b") << QStringList{L("-b"), L("192")} << none << 0 << L(" -b 192 ");
        QTest::newRow("--bitrate=") << QStringList{L("--bitrate=64")} << none << 0 << L(" -b 64 ");
        QTest::newRow("-V") << QStringList{L("-V"), L("2")} << none << 0 << L(" -V 2 ");
        QTest::newRow("--lame-options") << QStringList{L("--lame-options"), L("--tt Named")} << none << 0 << L(" --tt Named ");
        // The program's own options are left out. Right after the recorder's name ("lame") come -b
        // 96 and then an absolute path.
        QTest::newRow("--only-lame-options")
            << QStringList{L("--only-lame-options"), L("--lame-options=-b 96")} << none << 0 << L("lame -b 96 /");
        QTest::newRow("--set") << QStringList{L("--set"), L("Options.Mode=3")} << none << 0 << L(" -m m ");
        QTest::newRow("--set, any letter case") << QStringList{L("--set"), L("options.MODE=3")} << none << 0 << L(" -m m ");
        // -b 192 comes first and --set General.Bitrate=160 after it, and 160 is what reaches lame.
        QTest::newRow("--set wins over -b") << QStringList{L("-b"), L("192"), L("--set"), L("General.Bitrate=160")} << none << 0
                                            << L(" -b 160 ");
        QTest::newRow("--settings") << QStringList{L("--settings"), L("%1")} << L("[General]\nBitrate=96\n") << 0 << L(" -b 96 ");
        // The file sets 96 and the later -b sets 112; lame gets 112.
        QTest::newRow("--settings, then -b") << QStringList{L("--settings"), L("%1"), L("-b"), L("112")}
                                             << L("[General]\nBitrate=96\n") << 0 << L(" -b 112 ");
        // These rows are usage errors, status 2. The expected text names the bad key or option, as
        // in "General.Bitrat:".
        QTest::newRow("unknown key") << QStringList{L("--set"), L("General.Bitrat=1")} << none << 2 << L("General.Bitrat:");
        QTest::newRow("no section") << QStringList{L("--set"), L("Bitrate=1")} << none << 2 << L("Bitrate:");
        QTest::newRow("not a number") << QStringList{L("--set"), L("General.Bitrate=fast")} << none << 2 << L("General.Bitrate:");
        QTest::newRow("not a float") << QStringList{L("--set"), L("Audio.LowpassFreq=x")} << none << 2 << L("Audio.LowpassFreq:");
        QTest::newRow("not a switch") << QStringList{L("--set"), L("VBR.Enabled=yes")} << none << 2 << L("VBR.Enabled:");
        QTest::newRow("byte out of range") << QStringList{L("--set"), L("Options.Mode=300")} << none << 2 << L("Options.Mode:");
        QTest::newRow("no value") << QStringList{L("--set"), L("Options.Mode")} << none << 2 << L("Options.Mode:");
        QTest::newRow("-V out of range") << QStringList{L("-V"), L("12")} << none << 2 << L("--vbr-quality");
        QTest::newRow("-b not a number") << QStringList{L("-b"), L("lots")} << none << 2 << L("General.Bitrate:");
        QTest::newRow("-b and -V") << QStringList{L("-b"), L("128"), L("-V"), L("2")} << none << 2 << L("exclude");
        QTest::newRow("--settings: bad value") << QStringList{L("--settings"), L("%1")} << L("[Options]\n\nMode=abc\n") << 2
                                               << L("line 3: Options.Mode:");
        QTest::newRow("--settings: no such file") << QStringList{L("--settings"), L("/no/such.ini")} << none << 2 << L("/no/such.ini");
    }

    // A recording script stands in for lame. A run with -v then shows the encoder line, which must
    // contain the expected text and match exactly what the script received. The settings file's
    // hash must be unchanged.
    void runSettings()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, otherSettings);
        QFETCH(int, status);
        QFETCH(QString, expected);
        // lame behind a script that keeps the arguments it was given.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("recorder")));
        const QString recorder = dir_.filePath(QStringLiteral("recorder/lame"));
        const QString given = dir_.filePath(QStringLiteral("recorder/arguments"));
        QFile::remove(given);
        // The script writes $0 and each argument, one per line, to the arguments file, then execs
        // the real lame with the same arguments, so the MP3 is still made.
        WriteFile(recorder,
                  "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + given.toUtf8() + "'\nexec '" +
                      QStandardPaths::findExecutable(QStringLiteral("lame")).toUtf8() + "' \"$@\"\n",
                  true);
        UseEncoder(recorder);
        const QString ini = dir_.filePath(QStringLiteral("bin/quillmere.ini"));
        // The hash shows --set and --settings never write into the program's own settings file.
        const QByteArray before = FileHash(ini);
        QTemporaryDir other;
        const QString otherFile = other.filePath(QStringLiteral("other.ini"));
        // Another settings file names the same encoder.
        if (!otherSettings.isEmpty())
            WriteFile(otherFile, (otherSettings + QStringLiteral("\n[System]\nEncoder=") + recorder + QLatin1Char('\n')).toUtf8());
        // "%1" in any argument becomes the other file's path.
        args.replaceInStrings(QStringLiteral("%1"), otherFile);
        // -v is appended, so the encoder and WAV lines are printed.
        const Result r = Run(args << QStringLiteral("-v") << Media(QStringLiteral("two.wmv")));
        QVERIFY2(r.Status == status, r.Said().constData());
        QCOMPARE(FileHash(ini), before);
        if (status != 0) {
            QVERIFY(r.Lines.isEmpty());
            QVERIFY2(QString::fromUtf8(r.Err).contains(expected), r.Said().constData());
            QVERIFY(!QFile::exists(Media(QStringLiteral("two.mp3"))));
            return;
        }
        QCOMPARE(r.Lines, QStringList{Converted(Media(QStringLiteral("two.wmv")), Media(QStringLiteral("two.mp3")))});
        const QStringList encoder = r.ErrLines().filter(QStringLiteral(": encoder: "));
        QCOMPARE(encoder.size(), 1);
        QVERIFY2(encoder.at(0).contains(expected), r.Said().constData());
        // The line shows what ran; only the MP3 the encoder writes is named by its role.
        QStringList ran = QString::fromUtf8(ReadFile(given)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // More than two lines means the program's name, at least one option, and the MP3 path.
        QVERIFY2(ran.size() > 2, r.Said().constData());
        // The last argument is the output path, which the encoder line shows as "MP3".
        ran.last() = QStringLiteral("MP3");
        // After ": encoder: " the line must equal the recorded arguments joined by single spaces,
        // from the program's path to "MP3".
        QCOMPARE(encoder.at(0).section(QStringLiteral(": encoder: "), 1), ran.join(QLatin1Char(' ')));
        // -v also prints one line naming the source's WAV file.
        QVERIFY2(r.ErrLines().filter(Media(QStringLiteral("two.wmv")) + QStringLiteral(": WAV file: ")).size() == 1, r.Said().constData());
    }

    // The settings file's keys, as the program writes them, are the keys --set knows.
    void everyKeyCanBeSet()
    {
        QTemporaryDir folder;
        SetProgramFilePath(folder.filePath(QStringLiteral("quillmere")));
        InitSettings(settings_);
        SaveSettings(settings_);
        TProfile written(SettingsFileName());
        QStringList keys;
        for (const QString& section : {QStringLiteral("System"), QStringLiteral("General"), QStringLiteral("Options"), QStringLiteral("Flags"),
                                       QStringLiteral("VBR"), QStringLiteral("Expert"), QStringLiteral("Audio")})
            for (const auto& [key, value] : written.ReadSection(section)) keys << section + QLatin1Char('.') + key;
        QStringList known = RunSettingKeys();
        keys.sort();
        known.sort();
        QCOMPARE(known, keys);
    }

    // One JSON object per source as each ends, then the summary; a parser reads every line.
    void jsonResults()
    {
        WriteFile(Media(QStringLiteral("one film.mp3")), "mine");
        WriteFile(Media(QStringLiteral("text.wmv")), "not a film at all\n");
        // The name holds a 0xff byte, so it is not valid UTF-8.
        const QByteArray bad = QFile::encodeName(dir_.filePath(QStringLiteral("media"))) + "/bad\xff.avi";
        std::filesystem::copy_file(QFile::encodeName(Media(QStringLiteral("one film.avi"))).toStdString(), bad.toStdString());
        QProcess p;
        p.setProgram(QStringLiteral("/bin/bash"));
        // The invalid name's own bytes, which QProcess could not pass.
        p.setArguments({QStringLiteral("-c"), QStringLiteral("exec \"$0\" --json \"$(printf '%b' \"$1\")\" \"${@:2}\""), Program(),
                        QString::fromUtf8(EscapeName(bad)), Media(QStringLiteral("two.wmv")), Media(QStringLiteral("gone.avi")),
                        Media(QStringLiteral("one film.avi")), Media(QStringLiteral("text.wmv"))});
        p.start();
        QVERIFY(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        const QByteArray said = "stdout: " + out + "\nstderr: " + err;
        QVERIFY2(p.exitCode() == 1, said.constData());
        QList<QJsonObject> objects;
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty()) continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), line.constData());
            objects << doc.object();
        }
        // Five source objects and the summary.
        QCOMPARE(objects.size(), 6);
        const QJsonObject summary = objects.takeLast();
        QCOMPARE(summary.value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value(QStringLiteral("converted")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("failed")).toInt(), 3);
        QCOMPARE(summary.value(QStringLiteral("skipped")).toInt(), 1);
        QCOMPARE(summary.value(QStringLiteral("exit_status")).toInt(), 1);
        QMap<QString, QJsonObject> bySource;
        for (const QJsonObject& o : objects) {
            QCOMPARE(o.value(QStringLiteral("type")).toString(), QStringLiteral("source"));
            // Every source object carries all ten keys, null where they don't apply, so a parser
            // never has to test whether a key exists.
            for (const char* key : {"source", "mp3", "outcome", "reason", "reason_text", "seconds", "decoded_seconds", "declared_seconds",
                                    "audio_track", "tags_written"})
                QVERIFY2(o.contains(QLatin1String(key)), key);
            bySource.insert(o.value(QStringLiteral("source")).toString(), o);
        }
        const auto outcome = [&](const QString& source) -> QString {
            const QJsonObject o = bySource.value(source);
            return o.value(QStringLiteral("outcome")).toString() + QLatin1Char('/') + o.value(QStringLiteral("reason")).toString();
        };
        QCOMPARE(outcome(Media(QStringLiteral("two.wmv"))), QStringLiteral("converted/"));
        QCOMPARE(outcome(Media(QStringLiteral("gone.avi"))), QStringLiteral("failed/not-found"));
        QCOMPARE(outcome(Media(QStringLiteral("one film.avi"))), QStringLiteral("skipped/exists"));
        QCOMPARE(outcome(Media(QStringLiteral("text.wmv"))), QStringLiteral("failed/unsupported-format"));
        const QString badText = QString::fromUtf8(bad);
        // The name is looked up as QString::fromUtf8 turns it, with the invalid byte replaced.
        // source_bytes keeps the exact bytes in base64.
        QCOMPARE(outcome(badText), QStringLiteral("failed/name-not-utf8"));
        // The exact bytes of a name that is not UTF-8.
        QCOMPARE(QByteArray::fromBase64(bySource.value(badText).value(QStringLiteral("source_bytes")).toString().toLatin1()), bad);
        const QJsonObject converted = bySource.value(Media(QStringLiteral("two.wmv")));
        QCOMPARE(converted.value(QStringLiteral("mp3")).toString(), Media(QStringLiteral("two.mp3")));
        QVERIFY(converted.value(QStringLiteral("reason")).isNull());
        const QJsonObject track = converted.value(QStringLiteral("audio_track")).toObject();
        QCOMPARE(track.value(QStringLiteral("number")).toInt(), 1);
        // The audio track found in the WMV fixture is its first, with codec WMA and no language.
        QCOMPARE(track.value(QStringLiteral("codec")).toString(), QStringLiteral("WMA"));
        QVERIFY(track.value(QStringLiteral("language")).isNull());
        QVERIFY(converted.value(QStringLiteral("tags_written")).toBool());
        QVERIFY(converted.value(QStringLiteral("seconds")).toDouble() > 0);
        const double decoded = converted.value(QStringLiteral("decoded_seconds")).toDouble();
        const double declared = converted.value(QStringLiteral("declared_seconds")).toDouble();
        // The decoded and declared lengths differ by less than half a second, which marks a whole
        // source.
        QVERIFY2(decoded > 0 && std::abs(decoded - declared) < 0.5, qPrintable(QStringLiteral("%1 of %2").arg(decoded).arg(declared)));
        QVERIFY(bySource.value(Media(QStringLiteral("gone.avi"))).value(QStringLiteral("mp3")).isNull());
        QVERIFY(bySource.value(Media(QStringLiteral("gone.avi"))).value(QStringLiteral("reason_text")).toString().contains(QStringLiteral("No such file")));
        // The failures are on standard error too, one line each.
        QCOMPARE(err.count('\n'), 4);
        std::filesystem::remove(bad.toStdString());
    }

    // With --print0, standard output holds only converted MP3 paths, each ended by a NUL. The
    // failure still goes to standard error as a line.
    void print0()
    {
        const Result r = Run({QStringLiteral("--print0"), Media(QStringLiteral("one film.avi")), Media(QStringLiteral("gone.avi")),
                              Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QList<QByteArray> paths = r.Out.split('\0');
        // Splitting at each NUL leaves an empty last piece after the final terminator. Any other
        // last piece would mean a path without one.
        QCOMPARE(paths.takeLast(), QByteArray());
        // Sorted, because the two sources may finish in either order.
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, (QList<QByteArray>{QFile::encodeName(Media(QStringLiteral("one film.mp3"))),
                                           QFile::encodeName(Media(QStringLiteral("two.mp3")))}));
        QCOMPARE(r.ErrLines(), QStringList{Media(QStringLiteral("gone.avi")) + QStringLiteral(": failed: No such file")});
    }

    // Standard input, FIFOs and devices are no sources: refused with their reason, nothing written anywhere.
    void notRegularFilesAreRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reason");
        QTest::newRow("-") << QStringLiteral("-") << QStringLiteral("standard input cannot be a source");
        QTest::newRow("FIFO") << QStringLiteral("fifo.avi") << QStringLiteral("not a regular file (a FIFO)");
        QTest::newRow("/dev/stdin") << QStringLiteral("/dev/stdin") << QStringLiteral("not a regular file (a device or process file)");
        QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << QStringLiteral("not a regular file (a device or process file)");
        QTest::newRow("/proc/self/fd/0") << QStringLiteral("/proc/self/fd/0") << QStringLiteral("not a regular file (a device or process file)");
    }

    void notRegularFilesAreRefused()
    {
        QFETCH(QString, source);
        QFETCH(QString, reason);
        // A FIFO named like a source is made for each row. init() removes it, since QDir::System
        // lists FIFOs.
        QVERIFY(::mkfifo(QFile::encodeName(Media(QStringLiteral("fifo.avi"))).constData(), 0600) == 0);
        const QStringList before = MediaFiles();
        // /dev is listed before and after, to show the run created nothing there.
        const QStringList dev = QDir(QStringLiteral("/dev")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
        // Run from the media folder after "--", so "-" is taken as a name and not an option, and
        // "two.wmv" resolves there.
        const Result r = Run({QStringLiteral("--"), source, QStringLiteral("two.wmv")}, dir_.filePath(QStringLiteral("media")));
        QVERIFY2(r.Status == 1, r.Said().constData());
        QCOMPARE(r.Lines, QStringList{Converted(QStringLiteral("two.wmv"), Media(QStringLiteral("two.mp3")))});
        // Only "-" gets the extra advice "; name the file".
        QCOMPARE(r.ErrLines(), QStringList{source + QStringLiteral(": failed: ") + reason + (source == QLatin1String("-") ? QStringLiteral("; name the file") : QString())});
        // The only new file in the media folder is two.mp3.
        QStringList after = QStringList(before) << QStringLiteral("two.mp3");
        after.sort();
        QCOMPARE(MediaFiles(), after);
        QCOMPARE(QDir(QStringLiteral("/dev")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), dev);
    }

    // quillmere-batch DIR | head -1: the closed output stops the run as an
    // interrupt would, and nothing of what was in flight is left.
    void closedOutputStopsAndCleansUp()
    {
        QTemporaryDir library;
        for (int i = 1; i <= 6; ++i)
            QVERIFY(QFile::copy(FixturePath(QStringLiteral("tone5.wma")), library.filePath(QStringLiteral("song%1.wma").arg(i))));
        int pipeFds[2];
        // O_CLOEXEC keeps both ends out of the program. dup2 in the child makes a copy without
        // that flag, so standard output alone stays open across exec.
        QVERIFY(::pipe2(pipeFds, O_CLOEXEC) == 0);
        QProcess p;
        // QProcess gets a file for standard output; the modifier below then puts the pipe's write
        // end over it in the child.
        p.setStandardOutputFile(QProcess::nullDevice());
        const int writeEnd = pipeFds[1];
        p.setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, STDOUT_FILENO);
            // As a shell starts the program of a pipeline.
            ::signal(SIGPIPE, SIG_DFL);
        });
        p.start(Program(), {QStringLiteral("-j"), QStringLiteral("2"), library.path()});
        QVERIFY(p.waitForStarted());
        ::close(pipeFds[1]);
        // head -1: the first line, then the reader is gone.
        QByteArray first;
        // Reads one byte at a time up to the first newline. Nothing after that line is taken from
        // the pipe.
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') first += c;
        ::close(pipeFds[0]);
        // The first line is a converted source's result line.
        QVERIFY2(first.contains(" -> "), first.constData());
        QVERIFY(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, err.constData());
        // 141 is 128 plus SIGPIPE's 13. The program exits with that code by itself: the status is
        // NormalExit, not a death by signal.
        QVERIFY2(p.exitCode() == 141, err.constData());
        // Only the sources and finished MP3s: no WAV file, no MP3 in the making.
        const QStringList left = QDir(library.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // Each name left must be one of the six sources or its finished MP3, with no WAV and no
        // hidden partial file.
        for (const QString& name : left)
            QVERIFY2(QRegularExpression(QStringLiteral("^song[1-6]\\.(wma|mp3)$")).match(name).hasMatch(), qPrintable(left.join(u' ')));
        // Six sources and at most five MP3s give fewer than twelve names. Twelve would mean every
        // source was converted.
        QVERIFY2(left.size() < 12, "the run went on to the end");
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
        // Year and comment joined by "|". An empty value means the tag must hold year 0 and no
        // comment.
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
        // These characters don't fit ID3v1, so the row expects no ID3v1 tag.
        QTest::newRow("Japanese, Cyrillic and emoji: no ID3v1")
            << "tagged-utf8.avi" << "a.avi" << none << QStringList{}
            << QStringLiteral("日本語のタイトル 🎵") << QStringLiteral("Исполнитель") << none << none << none << false;
        // "Long title " is 11 characters, repeated 100 times and trimmed to 1,099. The ID3v1 title
        // keeps its first 30.
        QTest::newRow("a very long value") << "tagged-long.wma" << "a.wma" << none << QStringList{}
                                           << QStringLiteral("Long title ").repeated(100).trimmed() << artist << none << none << none << true;
        // The custom options' title takes the place of the source's title, while artist and album
        // still come from the source.
        QTest::newRow("custom options set the title")
            << "tagged.wma" << "a.wma" << QStringLiteral("[Expert]\nCustomOptions=--tt \"My Own\" -t\n") << QStringList{}
            << QStringLiteral("My Own") << artist << album << none << none << true;
        QTest::newRow("--no-tags") << "tagged.wma" << "a.wma" << none << QStringList{QStringLiteral("--no-tags")} << none << none
                                   << none << none << none << false;
        // With CopyTags=0 in the settings, the MP3 gets neither an ID3v2 nor an ID3v1 tag.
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
        // The row's settings are appended after [System], so lame is still the encoder.
        UseEncoder(QStandardPaths::findExecutable(QStringLiteral("lame")), settings);
        const QString source = Media(name);
        QVERIFY(QFile::copy(FixturePath(fixture), source));
        const QByteArray before = FileHash(source);
        // completeBaseName drops only the last extension, so "one.two.avi" gives "one.two.mp3".
        const QString mp3 = Media(QFileInfo(name).completeBaseName() + QStringLiteral(".mp3"));
        const Result r = Run(args << source);
        QVERIFY2(r.Status == 0, r.Said().constData());
        QCOMPARE(r.Lines, QStringList{Converted(source, mp3)});
        QCOMPARE(FileHash(source), before);
        // The media folder, hidden files included, holds the two standard fixtures, the source and
        // its MP3, and nothing else.
        QStringList left{QStringLiteral("one film.avi"), QFileInfo(mp3).fileName(), name, QStringLiteral("two.wmv")};
        left.sort();
        QCOMPARE(QDir(dir_.filePath(QStringLiteral("media"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);

        {
            TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
            QVERIFY(file.isValid());
            // An ID3v2 tag exists exactly when a title is expected. Rows without one also expect
            // no tag at all.
            QCOMPARE(file.hasID3v2Tag(), !title.isEmpty());
            QCOMPARE(file.hasID3v1Tag(), id3v1);
            if (file.hasID3v2Tag()) {
                TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
                // The tag must be ID3v2.4, and every text frame in it UTF-8.
                QCOMPARE(tag->header()->majorVersion(), 4u);
                for (TagLib::ID3v2::Frame* frame : tag->frameList())
                    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
                        QCOMPARE(int(text->textEncoding()), int(TagLib::String::UTF8));
                // to8Bit(true) gives UTF-8, so non-Latin text compares correctly with the QString
                // values.
                const auto q = [](const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); };
                QCOMPARE(q(tag->title()), title);
                QCOMPARE(q(tag->artist()), artist);
                QCOMPARE(q(tag->album()), album);
                QCOMPARE(q(tag->genre()), genre);
                // Without more, the year reads 0 and the comment is empty, so the expected text is
                // "0|".
                QCOMPARE(QStringLiteral("%1|%2").arg(tag->year()).arg(q(tag->comment())),
                         more.isEmpty() ? QStringLiteral("0|") : more);
            }
            // ID3v1 holds at most 30 characters of title, so only the first 30 are compared.
            if (id3v1) QCOMPARE(QString::fromStdString(file.ID3v1Tag()->title().to8Bit(true)), title.left(30));
        }

        QProcess probe;
        // ffprobe prints each requested tag as "TAG:name=value". default=nw=1 drops the section
        // headers, leaving just those lines.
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

    // The settings name an encoder file that does not exist. The batch ends with status 1, and its
    // reason goes to standard error.
    void missingEncoderEndsTheBatch()
    {
        UseEncoder(dir_.filePath(QStringLiteral("bin/no-lame")));
        const Result r = Run({Media(QStringLiteral("two.wmv"))});
        QVERIFY2(r.Status == 1, r.Said().constData());
        QVERIFY(r.Err.contains("couldn't be found"));
        // No later batch of this run would take the WAV file up again: it goes.
        QVERIFY(!QFile::exists(Media(QStringLiteral("two.wav"))));
    }

    // Each row sends a signal while the encoder runs. The last row starts the batch with SIGHUP
    // ignored and expects it to carry on to a finished MP3.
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
            // Ignored signal dispositions carry across exec. These four are reset in the child so
            // a runner's ignored signals don't reach the batch, and SIGHUP is ignored again only
            // for the nohup row.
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
        // /proc/<pid>/status holds hexadecimal masks, SigIgn, SigBlk and SigCgt, in which signal n
        // is bit n-1.
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray masks = status.readAll();
        // Reads the hex number after the field name up to the line's end and tests the signal's
        // bit. SIGTERM (15), for example, is bit 14.
        const auto has = [&](const char* field) {
            const qsizetype at = masks.indexOf(field) + qsizetype(std::strlen(field));
            return (masks.mid(at, masks.indexOf('\n', at) - at).trimmed().toULongLong(nullptr, 16) >> (signo - 1)) & 1;
        };
        // Ignored under nohup; otherwise held for the batch to read (blocked, or caught).
        QCOMPARE(has("SigIgn:"), quint64(nohup));
        // Without nohup the signal must be blocked or caught, so the batch handles it; with nohup
        // it must be neither.
        QCOMPARE(has("SigBlk:") || has("SigCgt:"), quint64(!nohup));
        ::kill(pid_t(p.processId()), signo);
        // Ignored, the signal changes nothing: the encoder ends with its child and the file counts.
        if (nohup) ::kill(grandchild, SIGKILL);
        // Under nohup, killing the sleep lets the encoder's wait end, so the batch finishes
        // normally.
        QVERIFY(p.waitForFinished(20000));
        const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit, said.constData());
        // Under nohup the exit is 0 with an MP3. Otherwise it is 128 plus the signal, such as 129
        // for SIGHUP or 131 for SIGQUIT, with no MP3.
        QCOMPARE(p.exitCode(), nohup ? 0 : 128 + signo);
        QVERIFY(!QFile::exists(Media(QStringLiteral("two.wav"))));
        QCOMPARE(QFile::exists(Media(QStringLiteral("two.mp3"))), nohup);
        // Within five seconds the encoder's background child must be gone, in every row.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(grandchild, 0) != 0, 5000);
    }
};

// QTEST_GUILESS_MAIN uses a QCoreApplication, so the suite runs without a display.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
