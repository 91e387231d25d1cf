// The settings file: initial values, the reading rules, float texts and safe writing.
#include <QFile>
#include <QLocale>
#include <QtTest>
#include <QSemaphore>
#include <functional>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/AtomicFile.h"
#include "settings/Profile.h"
#include "settings/Records.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

namespace {



// Keys in the order they appear in a file.
QStringList KeyOrder(const QByteArray& data)
{
    // Section headers are kept with their brackets and key lines are cut at the first '='; blank
    // and comment lines are skipped, and trimming also removes a CR before the LF.
    QStringList keys;
    for (const QByteArray& line : data.split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        if (l.startsWith(QLatin1Char('['))) keys << l;
        else if (l.contains(QLatin1Char('='))) keys << l.section(QLatin1Char('='), 0, 0);
    }
    return keys;
}

// Sets Qt's default locale for one scope and restores the C locale when the scope ends, even when
// a failed QCOMPARE returns early.
struct LocaleGuard {
    explicit LocaleGuard(QLocale::Language language) { QLocale::setDefault(QLocale(language)); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
    TSettings settings_;

private Q_SLOTS:
    // QTest calls this before each test function, and before each data row, so no locale or
    // settings state carries over between them.
    void init()
    {
        QLocale::setDefault(QLocale::c());
        settings_ = TSettings();
    }

    // With no settings file present, LoadSettings returns false and writes the file with its
    // initial values, in a fixed order of sections and keys.
    void firstStartCreatesTheFileWithInitialValues()
    {
        TempProgramDir dir;
        InitSettings(settings_);
        // False here, where no file exists beforehand; the tests that write a file first expect
        // true.
        QVERIFY(!LoadSettings(settings_));
        const QByteArray data = ReadFile(dir.File(QStringLiteral("quillmere.ini")));
        const QStringList expected = {
            QStringLiteral("[System]"), QStringLiteral("Encoder"), QStringLiteral("Priority"), QStringLiteral("ShutdownFlag"),
            QStringLiteral("Font"), QStringLiteral("XPMenu"), QStringLiteral("LRColor"), QStringLiteral("MSColor"),
            QStringLiteral("Jobs"), QStringLiteral("LastOpenDir"), QStringLiteral("[General]"), QStringLiteral("Description"), QStringLiteral("Bitrate"),
            QStringLiteral("OutDir"), QStringLiteral("UseInputDir"), QStringLiteral("[Options]"), QStringLiteral("Mode"),
            QStringLiteral("Optimization"), QStringLiteral("Crc"), QStringLiteral("Delete"), QStringLiteral("CopyTags"),
            QStringLiteral("QuietErrors"), QStringLiteral("AudioLanguages"), QStringLiteral("ReplayGain"),
            QStringLiteral("Normalize"), QStringLiteral("SplitChapters"),
            QStringLiteral("[Flags]"),
            QStringLiteral("Copy"), QStringLiteral("Copyright"), QStringLiteral("[VBR]"), QStringLiteral("Enabled"),
            QStringLiteral("Quality"), QStringLiteral("MaxBitrate"), QStringLiteral("DisableTag"), QStringLiteral("StrictMin"),
            QStringLiteral("UseABR"), QStringLiteral("ABRTargetBitrate"), QStringLiteral("[Expert]"), QStringLiteral("ATHControl"),
            QStringLiteral("DifferentBlockTypes"), QStringLiteral("DisableFiltering"), QStringLiteral("NoRes"),
            QStringLiteral("NoShort"), QStringLiteral("ISO"), QStringLiteral("CustomOptions"), QStringLiteral("OnlyCustomOptions"),
            QStringLiteral("qLevel"), QStringLiteral("[Audio]"), QStringLiteral("Resampling"), QStringLiteral("HighpassEnabled"),
            QStringLiteral("HighpassFreq"), QStringLiteral("HighWidthEnabled"), QStringLiteral("HighpassWidth"),
            QStringLiteral("LowpassEnabled"), QStringLiteral("LowpassFreq"), QStringLiteral("LowWidthEnabled"),
            QStringLiteral("LowpassWidth")};
        // The comparison includes the section headers, so it checks both which section each key is
        // in and the order of the keys.
        QCOMPARE(KeyOrder(data), expected);

        // The "<missing>" default makes a key that was never written fail visibly, instead of
        // matching an empty value.
        const TProfile ini(dir.File(QStringLiteral("quillmere.ini")));
        auto value = [&](const char* section, const char* key) {
            return ini.ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
        };
        QCOMPARE(value("System", "Encoder"), DefaultEncoderPath());
        QCOMPARE(value("System", "Font"), QStringLiteral("Tahoma"));
        QCOMPARE(value("System", "XPMenu"), QStringLiteral("1"));
        QCOMPARE(value("System", "ShutdownFlag"), QStringLiteral("1"));
        QCOMPARE(value("System", "LRColor"), QStringLiteral("8112111"));
        QCOMPARE(value("General", "Bitrate"), QStringLiteral("128"));
        QCOMPARE(value("General", "Description"), QStringLiteral("No Description"));
        QCOMPARE(value("Options", "Mode"), QStringLiteral("1"));
        QCOMPARE(value("Options", "Delete"), QStringLiteral("1"));
        QCOMPARE(value("General", "UseInputDir"), QStringLiteral("1"));
        QCOMPARE(value("Expert", "qLevel"), QStringLiteral("-1"));
        QCOMPARE(value("VBR", "MaxBitrate"), QStringLiteral("320"));
        QCOMPARE(value("VBR", "Quality"), QStringLiteral("4"));
        QCOMPARE(value("VBR", "ABRTargetBitrate"), QStringLiteral("128"));
        // The float keys are written as "0", not "0.0"; floatToText shows the same rule for whole
        // numbers.
        for (const char* key : {"HighpassFreq", "HighpassWidth", "LowpassFreq", "LowpassWidth"})
            QCOMPARE(value("Audio", key), QStringLiteral("0"));
    }

    // Once a file named lame exists in the program folder, DefaultEncoderPath returns it; before
    // that it returns some other path.
    void defaultEncoderPathPrefersTheProgramFolder()
    {
        TempProgramDir dir;
        const QString beside = dir.File(QStringLiteral("lame"));
        QVERIFY(DefaultEncoderPath() != beside);
        WriteFile(beside, "#!/bin/sh\n");
        QCOMPARE(DefaultEncoderPath(), beside);
    }

    // Each row has the file text, an edit applied after InitSettings, and a predicate; the edit
    // sets a non-initial value, so a passing check shows that the load replaced it.
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::function<void(TSettings&)>>("before");
        QTest::addColumn<std::function<bool(const TSettings&)>>("check");
        const std::function<void(TSettings&)> none = [](TSettings&) {};
        // A missing Font reads as "MS Sans Serif", not the "Tahoma" written on first start, so the
        // default used when reading is separate from the initial value.
        QTest::newRow("missing Font reads MS Sans Serif")
            << QByteArray("[System]\nPriority=2\n") << none
            << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Program.Font == QStringLiteral("MS Sans Serif") && s.Program.Priority == 2; });
        // A missing Flags section clears both flags instead of keeping the values already in
        // memory.
        QTest::newRow("missing Flags section clears both flags")
            << QByteArray("[General]\nBitrate=64\n") << std::function<void(TSettings&)>([](TSettings& s) { s.Encoder.Flags = FlagCopy | FlagCopyright; })
            << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Encoder.Flags == 0 && s.Encoder.Bitrate == 64; });
        // 257 is 0x101, so its low 8 bits give 1.
        QTest::newRow("byte field takes the low 8 bits")
            << QByteArray("[Options]\nMode=257\n") << none << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Encoder.Mode == 1; });
        QTest::newRow("hexadecimal after 0x")
            << QByteArray("[General]\nBitrate=0x80\n") << none << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Encoder.Bitrate == 128; });
        QTest::newRow("boolean other than 0 is true")
            << QByteArray("[General]\nUseInputDir=2\n") << std::function<void(TSettings&)>([](TSettings& s) { s.Encoder.UseInputDir = false; })
            << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Encoder.UseInputDir; });
        QTest::newRow("empty value is an empty string")
            << QByteArray("[General]\nOutDir=\n") << std::function<void(TSettings&)>([](TSettings& s) { s.Encoder.OutDir = QStringLiteral("/x/"); })
            << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Encoder.OutDir.isEmpty(); });
        // Section and key names are matched without regard to case; "0X100" shows that an
        // uppercase prefix is accepted too, giving 256.
        QTest::newRow("names match without regard to case, values lose their blanks")
            << QByteArray("[gEnErAl]\n  bitRATE  =  96  \n[VBR]\nmaxbitrate=0X100\n") << none
            << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Encoder.Bitrate == 96 && s.Encoder.VBRMaxBitrate == 256; });
        QTest::newRow("missing LastOpenDir reads empty")
            << QByteArray("[General]\n") << std::function<void(TSettings&)>([](TSettings& s) { s.Program.LastOpenDir = QStringLiteral("/old/"); })
            << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Program.LastOpenDir.isEmpty(); });
        // Exactly one pair of matching outer quotes is removed: ''x'' becomes 'x', and the inner
        // quotes of "--tt "a b"" stay.
        QTest::newRow("one pair of enclosing quotes goes")
            << QByteArray("[System]\nEncoder=\"/usr/bin/lame\"\n[General]\nOutDir=\"/music/my songs/\"\n"
                          "Description=''x''\nBitrate=\"160\"\n[Expert]\nCustomOptions=\"--tt \"a b\"\"\n") << none
            << std::function<bool(const TSettings&)>([](const TSettings& s) {
                   return s.Program.EncoderPath == QStringLiteral("/usr/bin/lame") &&
                          s.Encoder.OutDir == QStringLiteral("/music/my songs/") && s.Encoder.Description == QStringLiteral("'x'") &&
                          s.Encoder.Bitrate == 160 && s.Encoder.CustomOptions == QStringLiteral("--tt \"a b\"");
               });
        // An opening quote without a matching close, a lone quote, or mixed quote kinds such as
        // 'a" are kept as written.
        QTest::newRow("an unmatched or lone quote stays")
            << QByteArray("[General]\nOutDir=\"/music/\nDescription=\"\n[Expert]\nCustomOptions='a\"\n") << none
            << std::function<bool(const TSettings&)>([](const TSettings& s) {
                   return s.Encoder.OutDir == QStringLiteral("\"/music/") && s.Encoder.Description == QStringLiteral("\"") &&
                          s.Encoder.CustomOptions == QStringLiteral("'a\"");
               });
        // The byte-order mark is skipped, the CRs are dropped, and the value is trimmed of its
        // surrounding blanks.
        QTest::newRow("Windows line ends and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Expert]\r\nqLevel=3\r\nCustomOptions= --preset x \r\n") << none
            << std::function<bool(const TSettings&)>([](const TSettings& s) { return s.Encoder.QLevel == 3 && s.Encoder.CustomOptions == QStringLiteral("--preset x"); });
    }

    // InitSettings runs first and the row's edit after it, so a value the file lacks can only come
    // from a reading rule, not from a value left in memory.
    void readingRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::function<void(TSettings&)>, before);
        QFETCH(std::function<bool(const TSettings&)>, check);
        TempProgramDir dir;
        InitSettings(settings_);
        before(settings_);
        WriteFile(SettingsFileName(), file);
        QVERIFY(LoadSettings(settings_));
        QVERIFY(check(settings_));
    }

    // Under a comma locale the reader accepts both "15.5" and "1,5", yet saving writes a point, so
    // the file reads the same in any locale.
    void floatKeysUnderACommaLocale()
    {
        TempProgramDir dir;
        LocaleGuard german(QLocale::German);
        InitSettings(settings_);
        WriteFile(SettingsFileName(), "[Audio]\nHighpassFreq=15.5\nLowpassWidth=1,5\n");
        QVERIFY(LoadSettings(settings_));
        QCOMPARE(settings_.Encoder.HighpassFreq, 15.5);
        QCOMPARE(settings_.Encoder.LowpassWidth, 1.5);
        SaveSettings(settings_);
        const TProfile ini(SettingsFileName());
        QCOMPARE(ini.ReadString(QStringLiteral("Audio"), QStringLiteral("HighpassFreq"), QString()), QStringLiteral("15.5"));
        QCOMPARE(ini.ReadString(QStringLiteral("Audio"), QStringLiteral("LowpassWidth"), QString()), QStringLiteral("1.5"));
    }

    // Reading continues past bad values: every key that parses is applied, and one exception then
    // lists every failure, while each failed key keeps its earlier value.
    void malformedNumberKeepsItsValueAndTheRestIsRead()
    {
        TempProgramDir dir;
        InitSettings(settings_);
        const qint32 bitrate = settings_.Encoder.Bitrate;
        WriteFile(SettingsFileName(), "[Audio]\nResampling=3\nHighpassEnabled=1\nHighpassFreq=fast\nHighWidthEnabled=1\n"
                                      "LowpassFreq=9\nLowpassWidth=1,5x\n[Expert]\nISO=1\n[General]\nBitrate=12k\n");
        try {
            LoadSettings(settings_);
            QFAIL("no error");
        } catch (const Exception& e) {
            // Each malformed key named with its line, after the converter's own text.
            QStringList problems = e.Message().split(QStringLiteral("\r\n"));
            problems.sort();
            QCOMPARE(problems,
                     (QStringList{
                         QStringLiteral("'1,5x' is not a valid floating point value (LowpassWidth in [Audio], line 7 of %1)")
                             .arg(SettingsFileName()),
                         QStringLiteral("'12k' is not a valid integer value (Bitrate in [General], line 11 of %1)")
                             .arg(SettingsFileName()),
                         QStringLiteral("'fast' is not a valid floating point value (HighpassFreq in [Audio], line 4 of %1)")
                             .arg(SettingsFileName())}));
        }
        QCOMPARE(settings_.Encoder.Bitrate, bitrate);
        QCOMPARE(settings_.Encoder.Resampling, quint8(3));
        QVERIFY(settings_.Encoder.HighpassEnabled);
        // 0.0 and the saved bitrate are the initial values, which left untouched by the failed
        // keys.
        QCOMPARE(settings_.Encoder.HighpassFreq, 0.0);
        QVERIFY(settings_.Encoder.HighWidthEnabled);
        QCOMPARE(settings_.Encoder.LowpassFreq, 9.0);
        QCOMPARE(settings_.Encoder.LowpassWidth, 0.0);
        QVERIFY(settings_.Encoder.ISO);
    }

    // Saving changes only the keys it owns: comments, foreign sections and unknown keys stay, and
    // the file's CR LF line ends are kept.
    void savingKeepsWhatItDoesNotOwn()
    {
        TempProgramDir dir;
        InitSettings(settings_);
        const QByteArray handEdited =
            "; my notes\r\n[Form]\r\nx=10\r\n\r\n[General]\r\nOutDir=/music/\r\nBitrate=160\r\nMine=keep\r\n\r\n"
            "[Unknown]\r\na=b\r\n";
        WriteFile(SettingsFileName(), handEdited);
        QVERIFY(LoadSettings(settings_));
        QCOMPARE(settings_.Encoder.Bitrate, 160);
        settings_.Encoder.Bitrate = 224;
        SaveSettings(settings_);
        const QByteArray saved = ReadFile(SettingsFileName());
        QVERIFY(saved.startsWith("; my notes\r\n[Form]\r\nx=10\r\n"));
        QVERIFY(saved.contains("[General]\r\nOutDir=/music/\r\nBitrate=224\r\nMine=keep\r\n"));
        QVERIFY(saved.contains("[Unknown]\r\na=b\r\n"));
        QVERIFY(!saved.contains("\n\n"));  // the line ends of the file are kept: no bare LF
        // The changed key is updated inside its existing section, not written into a second
        // [General].
        QCOMPARE(saved.count("[General]"), 1);
        // Reading back gives the same records.
        const TEncoderSettings before = settings_.Encoder;
        // Initialising again and then reloading must give a record equal to the one saved, so
        // every value written reads back unchanged.
        InitSettings(settings_);
        QVERIFY(LoadSettings(settings_));
        QCOMPARE(settings_.Encoder, before);
    }

    // The file is made read-only for its owner; saving then throws "Unable to write to <path>",
    // leaves the bytes on disk as they were, and keeps the change in memory.
    void refusedWriteReportsAndChangesNothing()
    {
        TempProgramDir dir;
        InitSettings(settings_);
        SaveSettings(settings_);
        QFile::setPermissions(SettingsFileName(), QFile::ReadOwner);
        const QByteArray before = ReadFile(SettingsFileName());
        settings_.Encoder.Bitrate = 32;
        try {
            SaveSettings(settings_);
            QFAIL("no error");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to %1").arg(SettingsFileName()));
        }
        QCOMPARE(ReadFile(SettingsFileName()), before);
        QCOMPARE(settings_.Encoder.Bitrate, 32);
    }

    // A size limit of 100 bytes is below the 302 bytes written, so the write fails, and the reason
    // given must be Qt's text for EFBIG.
    void atomicWriter_data()
    {
        QTest::addColumn<QString>("old");       // "", "file" or "link" (to a file in another folder)
        QTest::addColumn<int>("sizeLimit");     // bytes a file may grow to (a full disk); 0 for none
        QTest::addColumn<QString>("reason");    // why it failed; empty when it succeeds
        QTest::newRow("new file") << QString() << 0 << QString();
        QTest::newRow("replaces a file, keeps its mode") << QStringLiteral("file") << 0 << QString();
        QTest::newRow("through a link") << QStringLiteral("link") << 0 << QString();
        QTest::newRow("disk full") << QStringLiteral("file") << 100 << qt_error_string(EFBIG);
    }

    // The file is the whole old or the whole new one; no temporary file is left.
    void atomicWriter()
    {
        QFETCH(QString, old);
        QFETCH(int, sizeLimit);
        QFETCH(QString, reason);
        // A second folder lets the link row point outside the target folder; both folders are
        // checked for leftover files at the end.
        QTemporaryDir dir, elsewhere;
        const QString path = dir.filePath(QStringLiteral("quillmere.lst"));
        // For the link row, path is a symlink to a file elsewhere; the write must replace that
        // file while path stays a link.
        const QString real = old == QLatin1String("link") ? elsewhere.filePath(QStringLiteral("real.lst")) : path;
        const QByteArray before = "the old list\r\n";
        if (!old.isEmpty()) {
            WriteFile(real, before);
            // Mode 0604 differs from what a new file gets under a usual umask, so the check below
            // shows that replacing a file keeps its mode.
            QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        }
        if (real != path) QVERIFY(QFile::link(real, path));
        const QByteArray data = QByteArray(300, 'x') + "\r\n";

        bool written = false;
        QString why;
        {
            // The limit lives only in this block, so it is lifted before the checks read the
            // files.
            std::optional<TFileSizeLimit> full;
            if (sizeLimit > 0) full.emplace(rlim_t(sizeLimit));
            written = WriteFileAtomically(path, data, &why);
        }
        QCOMPARE(why, reason);
        QCOMPARE(written, reason.isEmpty());
        // Whether the write succeeds or fails, the file holds either all of the new data or all of
        // the old.
        QCOMPARE(ReadFile(path), written ? data : before);
        QCOMPARE(QFileInfo(path).isSymLink(), old == QLatin1String("link"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
        // umask can be read only by setting it, so it is set to 0 and then put back; a new file
        // gets 0666 without the umask bits.
        const mode_t umask = ::umask(0);
        ::umask(umask);
        QCOMPARE(st.st_mode & 07777, old.isEmpty() ? 0666 & ~umask : mode_t(0604));
        // Each folder must hold exactly the expected file, so no temporary file is left behind in
        // either one.
        for (const QTemporaryDir* folder : {&dir, &elsewhere}) {
            QStringList expected;
            if (folder == &dir) expected << QStringLiteral("quillmere.lst");
            if (folder == &elsewhere && real != path) expected << QStringLiteral("real.lst");
            QCOMPARE(QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                     expected);
        }
    }

    // WriteIniString changes one key and leaves every other byte alone; this file came from
    // SaveSettings, so its line ends are LF.
    void writeIniStringChangesOneKey()
    {
        TempProgramDir dir;
        InitSettings(settings_);
        SaveSettings(settings_);
        const QByteArray before = ReadFile(SettingsFileName());
        WriteIniString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), QStringLiteral("/home/u/Videos/"));
        QByteArray expected = before;
        expected.replace("LastOpenDir=\n", "LastOpenDir=/home/u/Videos/\n");
        QCOMPARE(ReadFile(SettingsFileName()), expected);
    }

    // A batch records the same folder for every source: the settings file is
    // read once, not once per source, until something else changes it.
    void recordingTheSameFolderAgainLeavesTheFileAlone()
    {
        TempProgramDir dir;
        InitSettings(settings_);
        SaveSettings(settings_);
        TProgramSettings program;
        const QString folder = QStringLiteral("/media/films/");
        RecordLastOpenDir(program, folder);
        // Non-blocking: read returns -1 once no events are queued, which ends the loop below.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        // Watches the whole folder for opens, so three repeated records must not open the settings
        // file or any other file there.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.Path()).constData(), IN_OPEN) >= 0);
        for (int source = 0; source < 3; ++source) RecordLastOpenDir(program, folder);
        QStringList opened;
        alignas(inotify_event) char events[4096];
        // Events vary in length, each header being followed by len bytes of name, so each step
        // moves by sizeof(inotify_event) plus len.
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                opened << QString::fromUtf8(reinterpret_cast<inotify_event*>(at)->name);
        ::close(watch);
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(' '))));
        QCOMPARE(program.LastOpenDir, folder);

        // Another writer's change is seen: replaced whole, or edited in place.
        WriteIniString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), QStringLiteral("/elsewhere/"));
        RecordLastOpenDir(program, folder);
        QVERIFY(ReadFile(SettingsFileName()).contains(QByteArray("LastOpenDir=" + folder.toUtf8() + "\n")));
        // Appending edits the file in place; afterwards the appended [Files] section is gone, so
        // this record rewrote the file rather than skip it as a repeat.
        QFile inPlace(SettingsFileName());
        QVERIFY(inPlace.open(QIODevice::Append));
        inPlace.write("[Files]\nFile0=/media/films/a.avi\n");
        inPlace.close();
        RecordLastOpenDir(program, folder);
        QVERIFY(!ReadFile(SettingsFileName()).contains("[Files]"));
    }

    // The record writer's thread and the window each replace the settings file
    // whole, at the same moments: neither change may be lost.
    void recordsAndSavesAtOnceLoseNeitherChange()
    {
        // Each round the writer's BeforeWrite hook releases the semaphore, so SaveSettings runs
        // while the record write is under way; after Flush the file must hold both that round's
        // Bitrate and its folder.
        TempProgramDir dir;
        InitSettings(settings_);
        SaveSettings(settings_);
        TRecordWriter writer;
        QSemaphore writing;
        writer.BeforeWrite = [&writing] { writing.release(); };
        // Two hundred rounds give many overlapping writes.
        for (int round = 1; round <= 200; ++round) {
            const QString folder = QStringLiteral("/media/round%1/").arg(round);
            writer.Record(settings_.Program, {folder + QStringLiteral("a.avi")}, folder);
            writing.acquire();   // the writer is under way: save meanwhile
            settings_.Encoder.Bitrate = round;
            SaveSettings(settings_);
            writer.Flush();
            const QByteArray saved = ReadFile(SettingsFileName());
            QVERIFY2(saved.contains(QByteArray("\nBitrate=" + QByteArray::number(round) + "\n")) &&
                         saved.contains(QByteArray("\nLastOpenDir=" + folder.toUtf8() + "\n")),
                     qPrintable(QStringLiteral("round %1:\n%2").arg(round).arg(QString::fromUtf8(saved))));
        }
        // An empty TakeNotSaved shows that no record was left unwritten.
        QVERIFY(writer.TakeNotSaved().isEmpty());
    }

    // Whole numbers lose their fraction, at most 15 significant digits are kept (1/3 gives fifteen
    // threes, a 16-digit number switches to the exponent form "1.23456789012346E15"), and 1e-6
    // uses the exponent while 0.00001 is still written in full.
    void floatToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
        QTest::newRow("fraction") << 15.5 << QStringLiteral("15.5");
        QTest::newRow("whole") << 20.0 << QStringLiteral("20");
        QTest::newRow("negative") << -2.25 << QStringLiteral("-2.25");
        QTest::newRow("one millionth") << 1e-6 << QStringLiteral("1E-6");
        QTest::newRow("smallest fixed") << 0.00001 << QStringLiteral("0.00001");
        QTest::newRow("15 digits") << 123456789012345.0 << QStringLiteral("123456789012345");
        QTest::newRow("16 digits") << 1234567890123456.0 << QStringLiteral("1.23456789012346E15");
        QTest::newRow("third") << 1.0 / 3.0 << QStringLiteral("0.333333333333333");
        QTest::newRow("22.05") << 22.05 << QStringLiteral("22.05");
    }

    // The same text under a comma locale: saved floats always use a point.
    void floatToText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FloatToSettingText(value), text);
        LocaleGuard german(QLocale::German);
        QCOMPARE(FloatToSettingText(value), text);
    }

    // In the C locale a comma or empty text throws; a comma locale accepts the comma as well as
    // the point.
    void textToFloat()
    {
        QCOMPARE(SettingTextToFloat(QStringLiteral("15.5")), 15.5);
        QCOMPARE(SettingTextToFloat(QStringLiteral("1E-6")), 1e-6);
        QVERIFY_THROWS_EXCEPTION(Exception, SettingTextToFloat(QStringLiteral("1,5")));
        QVERIFY_THROWS_EXCEPTION(Exception, SettingTextToFloat(QString()));
        LocaleGuard german(QLocale::German);
        QCOMPARE(SettingTextToFloat(QStringLiteral("15.5")), 15.5);
        QCOMPARE(SettingTextToFloat(QStringLiteral("1,5")), 1.5);
    }

    // TextToFloatDef returns the given default, here -1, instead of throwing; leading blanks and a
    // sign are accepted, while a trailing blank, a lone sign or an exponent without digits falls
    // back to the default.
    void textToFloatDef_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("comma");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << QStringLiteral("12.5") << false << 12.5;
        QTest::newRow("point under comma locale") << QStringLiteral("12.5") << true << 12.5;
        QTest::newRow("comma under comma locale") << QStringLiteral("12,5") << true << 12.5;
        QTest::newRow("comma under point locale") << QStringLiteral("12,5") << false << -1.0;
        QTest::newRow("leading blanks and sign") << QStringLiteral("  +3") << false << 3.0;
        QTest::newRow("negative") << QStringLiteral("-2") << false << -2.0;
        QTest::newRow("exponent") << QStringLiteral("1e3") << false << 1000.0;
        QTest::newRow("empty fraction") << QStringLiteral("7.") << false << 7.0;
        QTest::newRow("empty integer part") << QStringLiteral(".5") << false << 0.5;
        QTest::newRow("empty") << QString() << false << -1.0;
        QTest::newRow("lone sign") << QStringLiteral("-") << false << -1.0;
        QTest::newRow("letters") << QStringLiteral("abc") << false << -1.0;
        QTest::newRow("trailing blank") << QStringLiteral("5 ") << false << -1.0;
        QTest::newRow("exponent without digits") << QStringLiteral("5e") << false << -1.0;
    }

    void textToFloatDef()
    {
        QFETCH(QString, text);
        QFETCH(bool, comma);
        QFETCH(double, value);
        LocaleGuard locale(comma ? QLocale::German : QLocale::C);
        QCOMPARE(TextToFloatDef(text, -1.0), value);
    }

    // ReadInteger falls back to the default 777 for a bare or bad "0x", a value beyond int's range
    // (99999999999 is larger than 2147483647), trailing letters or a fraction.
    void profileIntegers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");  // 777 = the default
        QTest::newRow("decimal") << QStringLiteral("42") << 42;
        QTest::newRow("negative") << QStringLiteral("-1") << -1;
        QTest::newRow("hex") << QStringLiteral("0x1F") << 31;
        QTest::newRow("just the prefix") << QStringLiteral("0x") << 777;
        QTest::newRow("bad hex") << QStringLiteral("0xZZ") << 777;
        QTest::newRow("too large") << QStringLiteral("99999999999") << 777;
        QTest::newRow("trailing letters") << QStringLiteral("12abc") << 777;
        QTest::newRow("fraction") << QStringLiteral("1.5") << 777;
    }

    void profileIntegers()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        TempProgramDir dir;
        WriteFile(dir.File(QStringLiteral("t.ini")), (QStringLiteral("[s]\nk=") + text + QLatin1Char('\n')).toUtf8());
        // The file has [s] and k, but "S" and "K" find them, so the lookup ignores case.
        QCOMPARE(TProfile(dir.File(QStringLiteral("t.ini"))).ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 777), value);
    }

    // A line break in a value is refused with the usual write error, so it cannot add lines such
    // as a second [System] section; the file keeps its bytes.
    void lineBreakInAValueIsRefused()
    {
        TempProgramDir dir;
        InitSettings(settings_);
        SaveSettings(settings_);
        const QByteArray before = ReadFile(SettingsFileName());
        try {
            WriteIniString(QStringLiteral("System"), QStringLiteral("LastOpenDir"),
                           QStringLiteral("/videos/in\n[System]\nEncoder=not-lame\n/"));
            QFAIL("no error");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to %1").arg(SettingsFileName()));
        }
        QCOMPARE(ReadFile(SettingsFileName()), before);
    }

    // ReadSection matches "FILES" without regard to case but returns only the first matching
    // section; EraseSection removes both [Files] and [files]; a write to "keep" joins the existing
    // [Keep], and a new section is added at the end after a blank line.
    void profileSectionsAndErase()
    {
        TempProgramDir dir;
        const QString path = dir.File(QStringLiteral("t.ini"));
        WriteFile(path, "[Files]\n1=/a.wav\n2=/b.wav\n[Keep]\nx=1\n[files]\n3=/c.wav\n");
        TProfileChange p(path);
        const auto entries = p->ReadSection(QStringLiteral("FILES"));
        QCOMPARE(entries.size(), 2);
        // Each entry is a key/value pair, so second is the value of key 2.
        QCOMPARE(entries[1].second, QStringLiteral("/b.wav"));
        p->EraseSection(QStringLiteral("Files"));
        p->WriteString(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v"));
        p->WriteString(QStringLiteral("keep"), QStringLiteral("y"), QStringLiteral("2"));
        p.Save();
        QCOMPARE(ReadFile(path), QByteArray("[Keep]\nx=1\ny=2\n\n[New]\nk=v\n"));
    }

    // Each row gives odd file bytes, what General/Bitrate reads from them, and bytes every save
    // must keep.
    void oddFilesKeepTheirLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("bitrate");   // what General/Bitrate reads
        QTest::addColumn<QByteArray>("kept");   // bytes every save keeps
        QTest::newRow("LF") << QByteArray("[General]\nBitrate=160\n") << QStringLiteral("160")
                            << QByteArray("[General]\nBitrate=160\n");
        QTest::newRow("CR LF") << QByteArray("[General]\r\nBitrate=160\r\n") << QStringLiteral("160")
                               << QByteArray("[General]\r\nBitrate=160\r\n");
        // A lone CR is taken as a line end and is written back as LF.
        QTest::newRow("CR alone") << QByteArray("[General]\rBitrate=160\r") << QStringLiteral("160")
                                  << QByteArray("[General]\nBitrate=160\n");
        QTest::newRow("CR alone after the last LF") << QByteArray("; notes\n[General]\rBitrate=160\r\r")
                                                   << QStringLiteral("160") << QByteArray("; notes\n[General]\n");
        // Without a [General] section, Bitrate reads as empty; the note line with its semicolons
        // is kept as it stands.
        QTest::newRow("found by fuzzing") << QByteArray("[System]\r; note; note\r\r") << QString()
                                          << QByteArray("[System]\n; note; note\n");
        // One mark is the file's; the second belongs to the first line and must stay with it.
        QTest::newRow("two byte-order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF; n\x91\n[General]\nBitrate=160\n")
                                              << QStringLiteral("160") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF; n\x91\n");
        // A U+FEFF that begins a later line is part of that line, not a mark to strip.
        QTest::newRow("a line that starts with U+FEFF") << QByteArray("[General]\nBitrate=160\n\xEF\xBB\xBFnote\n")
                                                       << QStringLiteral("160") << QByteArray("\n\xEF\xBB\xBFnote\n");
    }

    // Every line stays, and writing the same again gives the same file.
    void oddFilesKeepTheirLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, bitrate);
        QFETCH(QByteArray, kept);
        TempProgramDir dir;
        const QString path = dir.File(QStringLiteral("t.ini"));
        WriteFile(path, file);
        QCOMPARE(TProfile(path).ReadString(QStringLiteral("General"), QStringLiteral("Bitrate"), QString()), bitrate);
        QByteArray saved;
        // Two rounds with the same write: the second save must be byte for byte equal to the
        // first, and the kept bytes must be present after each.
        for (int round = 0; round < 2; ++round) {
            TProfileChange p(path);
            p->WriteString(QStringLiteral("System"), QStringLiteral("Font"), QStringLiteral("Tahoma"));
            p.Save();
            if (round == 1) QCOMPARE(ReadFile(path), saved);
            saved = ReadFile(path);
            QVERIFY2(saved.contains(kept), saved.constData());
        }
        // After both saves, Bitrate still reads as it did before.
        QCOMPARE(TProfile(path).ReadString(QStringLiteral("General"), QStringLiteral("Bitrate"), QString()), bitrate);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
