// The engine under bad input and faults: settings and message-table files,
// encoders that misbehave, a full disk and "&Stop" in every phase. Each case
// checks what the user is told, that the batch goes on (or halts where it must),
// and that every file the user had is as it was.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "gui/WindowConverter.h"
#include "gui/MainWindow.h"
#include "support/StartedWindow.h"
#include "encode/EncoderOutputParser.h"
#include "extract/GstSupport.h"
#include "extract/TemporaryWav.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"
#include "gui/OptionsDialog.h"
#include "support/TestSupport.h"
#include "core/FileQueries.h"
#include "gui/FormWidgets.h"
#include "gui/SkinControls.h"

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }



using FileHashes = QMap<QString, QByteArray>;

// Every entry below the folder: a file by the hash of its content, a folder or link by its kind.
FileHashes Snapshot(const QString& folder, const QStringList& leaveOut = {})
{
    FileHashes hashes;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (leaveOut.contains(name)) continue;
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            hashes.insert(name, "link " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            hashes.insert(name, "folder");
        else
            hashes.insert(name, QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha1).toHex());
    }
    return hashes;
}

// Pids of our children that have ended and not been reaped.
QStringList ZombieChildren()
{
    QStringList zombies;
    const QString me = QString::number(::getpid());
    for (const QString& pid : QDir(S("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = ReadFile(S("/proc/") + pid + S("/stat"));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == me.toLatin1()) zombies << pid;
    }
    return zombies;
}

// Pids of the processes that run as the user, zombies included.
QList<pid_t> ProcessesOf(uid_t uid)
{
    QList<pid_t> pids;
    const QByteArray wanted = "Uid:\t" + QByteArray::number(uid) + '\t';
    for (const QString& pid : QDir(S("/proc")).entryList(QDir::Dirs))
        if (pid.toInt() > 0 && ReadFile(S("/proc/") + pid + S("/status")).contains(wanted)) pids << pid_t(pid.toInt());
    return pids;
}

// A user of its own for the runs under a process limit: the limit counts every
// process and thread of the user, and other tests may run programs as nobody
// meanwhile. No password entry, no process; 0 when none can be found.
uid_t UnusedUser()
{
    for (uid_t uid = 60000 + uid_t(::getpid()) % 4000; uid < 64500; ++uid)
        if (!::getpwuid(uid) && !::getgrgid(gid_t(uid)) && ProcessesOf(uid).isEmpty()) return uid;
    return 0;
}

// Orphans of the programs started meanwhile come to this process, so that one
// that was never reaped stays visible.
class ChildSubreaper {
public:
    ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

bool Gone(pid_t pid)
{
    if (::kill(pid, 0) != 0) return true;
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) == "Z";  // dead, waiting for its parent
}

// Runs a block with an effective user that the file permissions apply to, so that
// read-only files and folders hold also when the tests run as root.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (::geteuid() != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody && ::seteuid(nobody->pw_uid) == 0) switched_ = true;
    }
    ~AsOrdinaryUser()
    {
        if (switched_ && ::seteuid(0) != 0) qFatal("cannot return to root");
    }
    bool Ok() const { return switched_ || ::geteuid() != 0; }

private:
    bool switched_ = false;
};

// Presses OK in the options dialog as soon as the window's command shows it.
void PressOkWhenOptionsShown()
{
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks] {
        auto* dialog = qobject_cast<TOptionsDialog*>(QApplication::activeModalWidget());
        if (dialog || ++*ticks > 500) {
            timer->stop();
            timer->deleteLater();
        }
        if (dialog) dialog->OkButton->click();
    });
    timer->start(10);
}

const QString Done = S("All works have been done!");
const QString StopQuestion = S("Are you sure to stop extracting Mp3 files?");
const QString NotRunning = S("NO running extracting process!");
const QString CloseRefused = S("Please Stop the extract process first!");

} // namespace

class TestRobustnessEngine : public QObject {
    Q_OBJECT

    TSettings settings_;
    std::unique_ptr<TempProgramDir> dir_;
    std::unique_ptr<QTemporaryDir> registry_;   // GStreamer's, for the runs as another user
    QString work_;  // the user's folder: sources and outputs
    QString log_;   // what the fake encoders record

    QString Work(const QString& name) const { return work_ + QLatin1Char('/') + name; }

    QString Source(const QString& fixture, const QString& name)
    {
        const QString target = Work(name);
        if (!QFile::copy(FixturePath(fixture), target)) qFatal("missing fixture %s", qPrintable(fixture));
        return target;
    }

    // A fake encoder: a link named after its act (see engine_fakelame.cpp).
    QString Fake(const QString& act)
    {
        const QString link = dir_->File(act);
        QFile::link(QStringLiteral(ENGINE_FAKE_LAME), link);
        return link;
    }

    // The descriptor records of every fake encoder started: only the three pipes.
    void CheckChildDescriptors()
    {
        for (const QString& name : QDir(log_).entryList({S("*.fds")}, QDir::Files)) {
            const QList<QByteArray> lines = ReadFile(log_ + QLatin1Char('/') + name).trimmed().split('\n');
            QStringList fds;
            for (const QByteArray& line : lines) {
                fds << QString::fromUtf8(line.left(line.indexOf(' ')));
                QVERIFY2(line.contains(" pipe:["), line.constData());
            }
            QCOMPARE(fds, (QStringList{S("0"), S("1"), S("2")}));
        }
    }

    // A copy of quillmere-batch with its own files in a folder of its own.
    QString BatchProgram(const QByteArray& settings)
    {
        const QString bin = dir_->File(S("bin"));
        QDir().mkpath(bin);
        const QString program = bin + S("/quillmere-batch");
        QFile::copy(QStringLiteral(QUILLMERE_BATCH), program);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        QFile::copy(SourceDir() + S("/data/quillmere.dat"), bin + S("/quillmere.dat"));
        WriteFile(bin + S("/quillmere.ini"), settings);
        return program;
    }

    QByteArray SettingsWithEncoder(const QString& encoder, const QByteArray& more = {})
    {
        return "[System]\nEncoder=" + encoder.toUtf8() + "\n" + more;
    }

    // A source's line on standard error: failed, skipped or stopped.
    static bool IsResultLine(const QString& line)
    {
        static const QRegularExpression result(S(": (failed|skipped): |: stopped$"));
        return result.match(line).hasMatch();
    }

    // One line per source: standard output's converted ones, then standard error's others.
    static QStringList ResultLines(const QString& out, const QString& err)
    {
        return out.split(u'\n', Qt::SkipEmptyParts) +
               err.split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression(S(": (failed|skipped): |: stopped$")));
    }

    struct BatchResult {
        int Status = -1;
        QStringList Out;   // the result lines
        QString Err;
        QString Said() const { return QStringLiteral("status %1\n%2\n%3").arg(Status).arg(Out.join(u'\n'), Err); }
    };

    // Runs quillmere-batch to its end; a run that never ends counts as a failure.
    static BatchResult RunProgram(QProcess& p)
    {
        BatchResult r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.Err = S("(did not end)\n");
        }
        r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        r.Out = ResultLines(QString::fromUtf8(p.readAllStandardOutput()), err);
        r.Err += err;
        return r;
    }

    // The first fake encoder that has started, by its record; 0 when none has.
    pid_t StartedEncoder() const
    {
        const QStringList records = QDir(log_).entryList({S("*.fds")}, QDir::Files);
        return records.isEmpty() ? 0 : pid_t(records.first().section(u'.', 0, 0).toInt());
    }

    // Starts quillmere-batch with a "lame-copy" encoder that waits at a gate
    // (a FIFO) once it has started its output; returns when it waits there.
    // Opening the gate for writing lets it go on.
    QString StartGatedBatch(QProcess& batch, const QString& program, const QStringList& args)
    {
        const QString gate = log_ + S("/gate");
        if (!QFileInfo::exists(gate) && ::mkfifo(QFile::encodeName(gate).constData(), 0600) != 0)
            qFatal("cannot make the gate");
        QProcessEnvironment gated = QProcessEnvironment::systemEnvironment();
        gated.insert(S("ENGINE_FAKE_GATE"), gate);
        batch.setProcessEnvironment(gated);
        batch.start(program, args);
        RunUntil([&] { return StartedEncoder() != 0 || batch.state() == QProcess::NotRunning; }, 60000);
        return gate;
    }

    // Hidden files the encoder writes while it runs.
    QStringList PartialOutputs() const
    {
        return QDir(work_).entryList({S("*.quillmere-part")}, QDir::Files | QDir::Hidden | QDir::System);
    }

private Q_SLOTS:
    void initTestCase()
    {
        RegisterDesignFonts();
        EnsureMediaFramework();
    }

    void init()
    {
        dir_ = std::make_unique<TempProgramDir>();
        work_ = dir_->File(S("work"));
        log_ = dir_->File(S("log"));
        QVERIFY(QDir().mkpath(work_));
        QVERIFY(QDir().mkpath(log_));
        qputenv("ENGINE_FAKE_LOG", QFile::encodeName(log_));
        InitSettings(settings_);
        WriteFile(Work(S("notes.txt")), "the user's own notes\n");
    }

    void cleanup()
    {
        // A fake encoder a failed test left waiting (at a gate, or asleep) goes
        // with it: it is in a process group of its own, out of reach of the rest.
        for (const QString& record : QDir(log_).entryList({S("*.fds")}, QDir::Files)) {
            const pid_t pid = pid_t(record.section(u'.', 0, 0).toInt());
            // Only while that pid is still the fake started from this test's folder.
            if (ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith(QFile::encodeName(dir_->Path())))
                ::kill(pid, SIGKILL);
        }
        QCOMPARE(ZombieChildren(), QStringList());
        // Give the folders back to their owner for removal.
        ::chmod(QFile::encodeName(dir_->Path()).constData(), 0700);
        dir_.reset();
    }

    // ---------------------------------------------------------------------
    // Settings files

    void settingsFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("fileMode");      // -1: as created
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<int>("bitrate");       // as read at start-up
        QTest::addColumn<QByteArray>("kept");   // lines of the user's that every write keeps
        QTest::addColumn<bool>("refused");      // the file cannot be written

        const QByteArray note = "; the user's note\n[Form]\nx=10\n";
        QByteArray garbage(4096, '\0');
        QRandomGenerator random(8);
        for (char& c : garbage) c = char(random.bounded(256));
        garbage.replace('[', '(');  // no stray section headers
        garbage.replace('=', '-');  // and no stray keys
        const QByteArray longLine = "Description=" + QByteArray(1 << 20, 'd') + "\n";

        QTest::newRow("empty") << QByteArray() << -1 << false << 128 << QByteArray() << false;
        QTest::newRow("binary garbage") << garbage << -1 << false << 128 << garbage << false;
        QTest::newRow("byte-order mark, CRLF") << QByteArray("\xEF\xBB\xBF[General]\r\nBitrate=192\r\n; mine\r\n")
                                               << -1 << false << 192 << QByteArray("; mine\r\n") << false;
        QTest::newRow("LF") << QByteArray("[General]\nBitrate=192\n") + note << -1 << false << 192 << note << false;
        QTest::newRow("1 MB line") << "[General]\n" + longLine + "Bitrate=192\n" + note << -1 << false << 192
                                   << longLine << false;
        QTest::newRow("duplicate sections and keys")
            << QByteArray("[General]\nBitrate=192\nbitrate=256\n[VBR]\nQuality=2\n[GENERAL]\nBitrate=320\n") << -1
            << false << 192 << QByteArray("bitrate=256\n[VBR]\nQuality=2\n[GENERAL]\nBitrate=320\n") << false;
        QTest::newRow("read-only file") << QByteArray("[General]\nBitrate=192\n") + note << 0444 << false << 192
                                        << QByteArray() << true;
        QTest::newRow("read-only folder") << QByteArray("[General]\nBitrate=192\n") + note << 0666 << true << 192
                                          << QByteArray() << true;
    }

    // Start-up, the options dialog's OK and a batch, each with the settings file as given.
    void settingsFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, fileMode);
        QFETCH(bool, readOnlyFolder);
        QFETCH(int, bitrate);
        QFETCH(QByteArray, kept);
        QFETCH(bool, refused);

        const QString ini = SettingsFileName();
        WriteFile(ini, content);
        if (fileMode >= 0) ::chmod(QFile::encodeName(ini).constData(), mode_t(fileMode));
        const QString source = Source(S("clip.ra"), S("a.ra"));
        ::chmod(QFile::encodeName(work_).constData(), 0777);
        ::chmod(QFile::encodeName(dir_->Path()).constData(), readOnlyFolder ? 0555 : 0777);
        const FileHashes before = Snapshot(work_);
        const QByteArray iniBefore = ReadFile(ini);

        AsOrdinaryUser user;
        if (!user.Ok()) QSKIP("no ordinary user to check permissions as");
        ScriptedPresenter presenter;
        {
            TStartedWindow form(settings_, presenter);
            QVERIFY(form.Started);
            QCOMPARE(presenter.Texts(), QStringList());
            QCOMPARE(settings_.Encoder.Bitrate, bitrate);

            PressOkWhenOptionsShown();
            form.OptionsAction->trigger();
            const QStringList refusal{QStringLiteral("Unable to write to %1").arg(ini)};
            QCOMPARE(presenter.Texts(), refused ? refusal : QStringList());

            form.Converter->Sources.AddFiles({source});
            QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
            form.GoButton->click();
            QVERIFY(!ended.isEmpty() || ended.wait(30000));
            // The window tells how the batch ended on a turn of its own.
            QTRY_COMPARE_WITH_TIMEOUT(presenter.Texts(), (refused ? refusal : QStringList()) + QStringList{Done}, 30000);
        }
        QVERIFY(QFile::exists(Work(S("a.mp3"))));
        QCOMPARE(Snapshot(work_, {S("a.mp3")}), before);
        if (refused) QCOMPARE(ReadFile(ini), iniBefore);
        // The user's lines stay as they were, line ends apart.
        QList<QByteArray> lines = ReadFile(ini).split('\n');
        for (QByteArray& line : lines) line = line.endsWith('\r') ? line.chopped(1) : line;
        for (QByteArray line : kept.split('\n'))
            QVERIFY2(lines.contains(line.endsWith('\r') ? line.chopped(1) : line), line.left(40).toHex().constData());
        if (content.contains("\r\n")) QVERIFY(!ReadFile(ini).replace("\r\n", "").contains('\n'));
    }

    // The settings file is the whole old or the whole new one, whenever a save is cut short.
    void settingsSurviveKillDuringSave()
    {
        const QString folder = dir_->Path();
        QRandomGenerator random(11);
        QByteArray oldIni, newIni;
        for (int round = 0; round < 25; ++round) {
            QProcess saver;
            saver.start(QStringLiteral(ENGINE_SAVE_LOOP), {folder});
            QVERIFY(saver.waitForReadyRead(20000));
            if (round == 0) {
                oldIni = ReadFile(folder + S("/old.ini"));
                newIni = ReadFile(folder + S("/new.ini"));
                QVERIFY(oldIni.size() > 256 * 1024 && newIni.size() > 256 * 1024 && oldIni != newIni);
            }
            // A random moment within the next few saves.
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(30000)));
            ::kill(pid_t(saver.processId()), SIGKILL);
            QVERIFY(saver.waitForFinished(10000));
            const QByteArray now = ReadFile(SettingsFileName());
            QVERIFY2(now == oldIni || now == newIni, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
        }
        InitSettings(settings_);
        QVERIFY(LoadSettings(settings_));
        QVERIFY(settings_.Encoder.Bitrate == 128 || settings_.Encoder.Bitrate == 192);
    }

    // ---------------------------------------------------------------------
    // Message-table files

    void messageTables_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QStringList>("admitted");  // extensions IsInputFileType takes
        QTest::addColumn<QString>("batchMessage");  // what a batch of one source ends with

        const QByteArray odd = "[InputFileTypes]\n"
                               "=*.avi\n"
                               "no equals sign\n"
                               "; commented=*.mp3\n"
                               "Upper = *.WAV \n"
                               "Long=" + QByteArray(100000, 'x') + "\n"
                               "Bytes=\xff\xfe*.wmv\n"
                               "[inputfiletypes]\n"
                               "Second=*.ogg\n";
        QTest::newRow("missing") << QByteArray() << -1 << false << QStringList() << QString();
        QTest::newRow("unreadable") << QByteArray("[InputFileTypes]\n1=*.wav\n") << 0 << false << QStringList()
                                    << QString();
        QTest::newRow("empty section") << QByteArray("[InputFileTypes]\n[EncodeInfoMsgs]\n1=Encoding as\n") << -1
                                       << true << QStringList() << S("There are no files to encode!");
        QTest::newRow("odd values") << odd << -1 << true << QStringList{S(".avi"), S(".wav"), S(".wmv")} << Done;
    }

    void messageTables()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, fileMode);
        QFETCH(bool, starts);
        QFETCH(QStringList, admitted);
        QFETCH(QString, batchMessage);

        const QString dat = ProgramSiblingFile(S(".dat"));
        QFile::remove(dat);
        if (!content.isEmpty()) WriteFile(dat, content);
        if (fileMode >= 0) ::chmod(QFile::encodeName(dat).constData(), mode_t(fileMode));
        const QString source = Source(S("clip.ra"), S("a.ra"));
        ::chmod(QFile::encodeName(work_).constData(), 0777);
        ::chmod(QFile::encodeName(dir_->Path()).constData(), 0777);
        const FileHashes before = Snapshot(work_);

        AsOrdinaryUser user;
        if (!user.Ok()) QSKIP("no ordinary user to check permissions as");
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QCOMPARE(form.Started, starts);
        if (!starts) {
            QCOMPARE(presenter.Texts(),
                     QStringList{QStringLiteral("Cannot find \"%1\".\r\n\r\nPlease re-install Quillmere and try again.").arg(dat)});
            return;
        }
        QCOMPARE(presenter.Texts(), QStringList());
        for (const QString& extension : {S(".avi"), S(".wav"), S(".wmv"), S(".mp3"), S(".ogg")})
            QVERIFY2(IsInputFileType(settings_.Program, extension) == admitted.contains(extension), qPrintable(extension));

        form.Converter->Sources.AddFiles({source});
        form.GoButton->click();
        QVERIFY(RunUntil([&] { return !form.IsBusy(); }, 30000));
        // The window tells how the batch ended on a turn of its own.
        QTRY_COMPARE_WITH_TIMEOUT(presenter.Texts(), QStringList{batchMessage}, 30000);
        const bool converted = batchMessage == Done;
        QCOMPARE(QFile::exists(Work(S("a.mp3"))), converted);
        // A halted batch leaves no WAV file behind.
        QVERIFY(!QFile::exists(Work(S("a.wav"))));
        QCOMPARE(Snapshot(work_, {S("a.mp3")}), before);
    }

    // ---------------------------------------------------------------------
    // Encoders

    void encoders_data()
    {
        QTest::addColumn<QString>("encoder");     // an act of the fake, or a path
        QTest::addColumn<bool>("stop");           // the encoder waits for "&Stop"
        QTest::addColumn<QStringList>("messages"); // {a} {b}: the sources, {e}: the encoder
        QTest::addColumn<bool>("converted");

        const QString cannot = S("Could not encode \"%1\".\r\n\r\n%2");
        auto perSource = [&](const QString& detail) {
            return QStringList{cannot.arg(S("{a}"), detail), cannot.arg(S("{b}"), detail), S("{summary}")};
        };
        QTest::newRow("missing")
            << S("no-lame") << false
            << QStringList{S("The file \"{e}\" couldn't be found.\r\nPlease specify in the following options dialog "
                             "the correct location of LAME.")}
            << false;
        QTest::newRow("not executable") << S("plain-file") << false << QStringList{S("Error creating process : 13 (") + qt_error_string(EACCES) + S(")")}
                                        << false;
        QTest::newRow("not lame: /bin/true")
            << S("/bin/true") << false << perSource(S("The encoder ended without writing \"{o}\".")) << false;
        QTest::newRow("writes nothing") << S("lame-silent") << false
                                        << perSource(S("The encoder ended without writing \"{o}\".")) << false;
        QTest::newRow("exits non-zero") << S("lame-fail") << false << perSource(S("fake: cannot write the output file"))
                                        << false;
        QTest::newRow("killed by a signal") << S("lame-signal") << false
                                            << perSource(S("The encoder was ended by signal 9 (Killed).")) << false;
        QTest::newRow("floods both streams") << S("lame-flood") << false << QStringList{Done} << true;
        // Stopped through the driver: the front end's question is not asked, and a stop tells no end.
        QTest::newRow("hangs silently") << S("lame-hang") << true << QStringList() << false;
        QTest::newRow("starts a child of its own") << S("lame-grandchild") << true << QStringList() << false;
    }

    void encoders()
    {
        QFETCH(QString, encoder);
        QFETCH(bool, stop);
        QFETCH(QStringList, messages);
        QFETCH(bool, converted);

        if (encoder.startsWith(S("lame-")))
            encoder = Fake(encoder);
        else if (encoder == S("plain-file")) {
            encoder = dir_->File(encoder);
            WriteFile(encoder, "#!/bin/sh\nexit 0\n");
        } else if (!encoder.startsWith(QLatin1Char('/')))
            encoder = dir_->File(encoder);
        settings_.Program.EncoderPath = encoder;
        settings_.Program.InputFileTypes = {{S("1"), S("*.wav")}};
        // One source at a time: the messages come in the list's order.
        settings_.Program.Jobs = 1;
        const QString a = Source(S("clip.ra"), S("a.ra"));
        const QString b = Source(S("clip.wma"), S("b.wma"));
        const FileHashes before = Snapshot(work_);

        ScriptedPresenter presenter;
        PresentingObserver view;
        TWindowConverter converter(view, settings_.Ref(), presenter);
        view.Attach(converter.Driver, presenter);
        converter.Sources.AddFiles({a, b});
        QSignalSpy ended(&converter.Driver, &TConversionDriver::BatchEnded);
        converter.Driver.StartBatch();
        pid_t encoderPid = 0, grandchild = 0;
        if (stop) {
            QVERIFY(RunUntil([&] { return !converter.Driver.EncoderProcessIds().isEmpty(); }, 20000));
            encoderPid = pid_t(converter.Driver.EncoderProcessIds().first());
            const QString record = log_ + QStringLiteral("/%1.%2").arg(encoderPid).arg(
                encoder.endsWith(S("grandchild")) ? S("child") : S("fds"));
            QVERIFY(RunUntil([&] { return QFile::exists(record) && QFile(record).size() > 0; }, 20000));
            if (encoder.endsWith(S("grandchild"))) grandchild = pid_t(ReadFile(record).toInt());
            // The front end has asked "Are you sure to stop...?"; the batch ends once the encoder is gone.
            converter.Driver.Stop();
            QVERIFY(ended.size() == 1 || ended.wait(20000));
        } else {
            QVERIFY(RunUntil([&] { return !converter.Driver.IsBusy(); }, 30000));
        }

        QStringList expected;
        for (QString m : messages)
            expected << m.replace(S("{a}"), a)
                            .replace(S("{b}"), b)
                            .replace(S("{e}"), encoder);
        // The missing output is named after each source in turn.
        for (int i = 0; i < expected.size(); ++i)
            expected[i].replace(S("{o}"), Work(i == 0 ? S("a.mp3") : S("b.mp3")));
        QStringList texts = presenter.Texts();
        // Every source failed: the end of the batch counts them.
        if (expected.value(expected.size() - 1) == S("{summary}") && !texts.isEmpty() &&
            texts.last().startsWith(S("Converted: 0\r\nFailed: 2\r\nSkipped (MP3 kept): 0\r\n\r\nFailed files:\r\n")))
            texts.last() = S("{summary}");
        QCOMPARE(texts, expected);
        for (const auto& m : presenter.Messages)
            if (m.Text.startsWith(S("Could not encode"))) {
                QCOMPARE(m.Caption, S("Error"));
                QCOMPARE(m.Kind, TMessageKind::Error);
            }

        if (encoderPid) {
            QVERIFY(Gone(encoderPid));
            QVERIFY(RunUntil([&] { return !grandchild || Gone(grandchild); }, 5000));
        }
        QVERIFY(!converter.Driver.IsBusy());
        CheckChildDescriptors();
        // Whether the batch halted (the encoder could not start), failed or was stopped, no WAV file stays.
        QVERIFY(!QFile::exists(Work(S("a.wav"))));
        QCOMPARE(QFile::exists(Work(S("a.mp3"))), converted);
        QCOMPARE(QFile::exists(Work(S("b.mp3"))), converted);
        QCOMPARE(Snapshot(work_, {S("a.mp3"), S("b.mp3")}), before);
    }

    // An encoder that writes on and on without a line break: only the tail of that line is kept.
    void runawayOutputLine()
    {
        TEncoderOutputParser parser;
        const QByteArray run(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) parser.ParseEncoderOutput(run.constData(), quint32(run.size()), false);
        QVERIFY(parser.HeldBackText.size() <= run.size());
        const QByteArray end = "y: the end\n";
        parser.ParseEncoderOutput(end.constData(), quint32(end.size()), true);
        QVERIFY(parser.LastOutputLine().endsWith(S("xxy: the end")));
    }

    // ---------------------------------------------------------------------
    // Limits on processes and memory (a container's pids limit, ulimit -u or -v):
    // a thread or process that cannot be had at any stage of a conversion.

    void resourceLimits_data()
    {
        QTest::addColumn<int>("resource");
        QTest::addColumn<qint64>("limit");
        // The limit counts quillmere-batch's threads (its own, GStreamer's, the
        // encoder's watcher) and lame: from too few to probe (where GStreamer
        // waited for ever for a thread that never started) to just enough, by
        // way of no thread for the encoder's watcher (which left lame a zombie).
        for (int n : {3, 6, 7, 8, 9}) QTest::addRow("%d processes", n) << int(RLIMIT_NPROC) << qint64(n);
        // Every thread's stack takes 8 MB of it: no thread for a streaming
        // thread of the probe, or for the encoder's watcher.
        for (int mb : {80, 110}) QTest::addRow("%d MB of address space", mb) << int(RLIMIT_AS) << qint64(mb) * 1024000;
    }

    // Whatever cannot start, the run ends: the source converted, or reported,
    // with no process left, no zombie, nothing left in the user's folder.
    void resourceLimits()
    {
        QFETCH(int, resource);
        QFETCH(qint64, limit);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizers' own threads and address space would be what the limits measure");
#endif
        if (::geteuid() != 0) QSKIP("only root can run the program as another user under a limit");
        const uid_t uid = UnusedUser();
        if (!uid) QSKIP("no unused user id to run the program as");

        const QString program = BatchProgram(SettingsWithEncoder(QStandardPaths::findExecutable(S("lame"))));
        const QString source = Source(S("clip.rm"), S("a.rm"));
        const QString cache = dir_->File(S("cache"));
        QVERIFY(QDir().mkpath(cache));
        for (const QString& folder : {dir_->Path(), work_, dir_->File(S("bin")), cache})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folder == dir_->Path() ? 0755 : 0777), 0);
        ::chmod(QFile::encodeName(program).constData(), 0555);
        ::chmod(QFile::encodeName(dir_->File(S("bin/quillmere.ini"))).constData(), 0666);
        // GStreamer's plugin registry, made by a first run without a limit:
        // under one, the plugin scanner would be what is measured.
        if (!registry_) {
            registry_ = std::make_unique<QTemporaryDir>();
            QCOMPARE(::chown(QFile::encodeName(registry_->path()).constData(), uid, gid_t(uid)), 0);
            QCOMPARE(::chmod(QFile::encodeName(registry_->path()).constData(), 0755), 0);
        }
        const QString registry = registry_->filePath(S("registry.bin"));

        const ChildSubreaper subreaper;
        struct TRun {
            bool Ended = false;   // on its own, nothing of it left
            int Code = -1;
            QString Out, Err, Said;
        };
        const auto runAs = [&](int limited, rlim_t cap) {
            QProcess batch;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(S("HOME"), dir_->Path());
            env.insert(S("XDG_CACHE_HOME"), cache);
            env.insert(S("GST_REGISTRY"), registry);
            if (QFile::exists(registry)) env.insert(S("GST_REGISTRY_UPDATE"), S("no"));
            // One malloc arena: each further one reserves 64 MB of address space,
            // and glibc and GLib crash on their own when one cannot be had.
            env.insert(S("MALLOC_ARENA_MAX"), S("1"));
            batch.setProcessEnvironment(env);
            batch.setChildProcessModifier([uid, limited, cap] {
                const rlimit noCore{0, 0}, capped{cap, cap};
                ::setrlimit(RLIMIT_CORE, &noCore);
                if (limited >= 0) ::setrlimit(static_cast<__rlimit_resource_t>(limited), &capped);
                if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_t(uid), gid_t(uid), gid_t(uid)) != 0 ||
                    ::setresuid(uid, uid, uid) != 0)
                    ::_exit(125);   // no other user to be
            });
            batch.start(program, {S("--overwrite=yes"), source});
            // A hang detector, not a measure: a run ends within 25 s here.
            const bool finished = batch.waitForFinished(120000);
            if (!finished) {
                batch.kill();
                batch.waitForFinished(10000);
            }
            // Anything of the run's still there is ended, and reaped when it came to us.
            const QList<pid_t> left = ProcessesOf(uid);
            for (const pid_t pid : left) {
                ::kill(pid, SIGKILL);
                const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
                const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields[1].toInt() == ::getpid()) ::waitpid(pid, nullptr, 0);
            }
            TRun r;
            r.Ended = finished && left.isEmpty() && batch.exitStatus() == QProcess::NormalExit;
            r.Code = batch.exitCode();
            r.Out = QString::fromLocal8Bit(batch.readAllStandardOutput());
            r.Err = QString::fromLocal8Bit(batch.readAllStandardError());
            r.Said = S("exit %1, %2 processes left; out: %3; err: %4").arg(r.Code).arg(left.size()).arg(r.Out, r.Err);
            return r;
        };
        if (!QFile::exists(registry)) {
            const TRun first = runAs(-1, 0);
            if (first.Code == 125) QSKIP("the program cannot be run as another user here");
            QVERIFY2(first.Ended && first.Code == 0, qPrintable(first.Said));
            QVERIFY(QFile::remove(Work(S("a.mp3"))));
        }
        const FileHashes before = Snapshot(work_);

        const TRun run = runAs(resource, rlim_t(limit));
        const int code = run.Code;
        const QString& said = run.Said;
        QVERIFY2(run.Ended, qPrintable(said));
        const QStringList lines = ResultLines(run.Out, run.Err);
        if (code == 0) {
            QVERIFY2(lines == QStringList{source + S(" -> ") + Work(S("a.mp3"))} && QFileInfo(Work(S("a.mp3"))).size() > 0,
                     qPrintable(said));
        } else {
            // The source's line with the reason, also when the encoder could not start.
            QVERIFY2(code == 1, qPrintable(said));
            QVERIFY2(lines.size() == 1 && lines[0].startsWith(source + S(": failed: ")), qPrintable(said));
            // A shortage is never taken for a format this system cannot play.
            QVERIFY2(!lines[0].contains(S("unsupported"), Qt::CaseInsensitive), qPrintable(said));
        }
        QCOMPARE(Snapshot(work_, code == 0 ? QStringList{S("a.mp3")} : QStringList()), before);
        QCOMPARE(QDir(cache + S("/quillmere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // ---------------------------------------------------------------------
    // A full disk: played by a file size limit on quillmere-batch and its
    // encoder, or a small file system that holds the program's folder.

    void diskFull_data()
    {
        QTest::addColumn<int>("limit");            // bytes a file may grow to; 0: the program's folder is full;
                                                   // -1: room for the MP3, none for its tags
        QTest::addColumn<QString>("result");       // each source's line; {source}, {wav}, {mp3} its files
        QTest::addColumn<QStringList>("warnings"); // standard error; {ini}, {lst} the program's files
        QTest::addColumn<int>("status");
        // 2.5 s of 8 kHz mono: a 40 KB WAV file, and an MP3 file of 100 KB at 320 kbit/s, 48 kHz.
        QTest::newRow("while the WAV is written")
            << 16 * 1024 << S("{source}: failed: Cannot write \"{wav}\". Could not write to resource.") << QStringList() << 1;
        QTest::newRow("while the MP3 is written")
            << 64 * 1024
            << S("{source}: failed: Could not encode \"{source}\". The encoder was ended by signal 25 (File size limit exceeded).")
            << QStringList() << 1;
        QTest::newRow("while the MP3's tags are written")
            << -1 << S("{source}: failed: Could not encode \"{source}\". The tags of \"{mp3}\" could not be written.")
            << QStringList() << 1;
        // The settings and list files stay as they were; the conversions are not affected.
        QTest::newRow("the program's folder")
            << 0 << S("{source} -> {mp3}")
            << QStringList{S("Cannot create file \"{lst}\". ") + qt_error_string(ENOSPC), S("Unable to write to {ini}")}
            << 0;
    }

    void diskFull()
    {
        QFETCH(int, limit);
        QFETCH(QString, result);
        QFETCH(QStringList, warnings);
        QFETCH(int, status);
        QString program = BatchProgram(SettingsWithEncoder(QStandardPaths::findExecutable(S("lame")),
                                                           "[General]\nBitrate=320\n[Audio]\nResampling=6\n"));
        const QString bin = QFileInfo(program).absolutePath();
        WriteFile(bin + S("/quillmere.lst"), "/the/last/list.wav\r\n");
        const QStringList sources{Source(S("clip.ra"), S("a.ra")), Source(S("clip.ra"), S("b.ra"))};
        const FileHashes before = Snapshot(work_);

        QProcess batch;
        QStringList arguments = sources;
        // Root in a mount namespace of its own: a tmpfs just big enough for the
        // program's files, filled to the last page. The files as they are at the
        // end, and the folder's entries, are copied out for the checks below.
        const QString folder = dir_->File(S("full")), out = dir_->File(S("out"));
        if (limit == 0) {
            const QString unshare = QStandardPaths::findExecutable(S("unshare"));
            if (::geteuid() != 0 || unshare.isEmpty()) QSKIP("needs root and unshare for a file system of its own");
            QVERIFY(QDir().mkpath(folder) && QDir().mkpath(out));
            qint64 size = 0;
            for (const QFileInfo& file : QDir(bin).entryInfoList(QDir::Files)) size += file.size();
            const QString script = S(
                "set -eu\n"
                "bin=$1 folder=$2 out=$3 size=$4\n"
                "shift 4\n"
                "mount -t tmpfs -o size=\"$size\" quillmere-full \"$folder\"\n"
                ": > \"$out/mounted\"\n"
                "cp -p \"$bin\"/quillmere* \"$folder/\"\n"
                "cat /dev/zero > \"$folder/filler\" 2>/dev/null || true\n"
                "status=0\n"
                "\"$folder/quillmere-batch\" --records \"$@\" || status=$?\n"
                "cp \"$folder/quillmere.ini\" \"$folder/quillmere.lst\" \"$out/\"\n"
                "LC_ALL=C ls -A \"$folder\" > \"$out/entries\"\n"
                "exit $status\n");
            arguments = QStringList{S("-m"), S("--propagation"), S("private"), S("sh"), S("-c"), script, S("sh"), bin,
                                    folder, out, QString::number(size / 1024 + 64) + S("k")} +
                        sources;
            program = unshare;
            for (QString& w : warnings)
                w.replace(S("{ini}"), folder + S("/quillmere.ini")).replace(S("{lst}"), folder + S("/quillmere.lst"));
        } else {
            if (limit < 0) {
                // The encoder leaves the tag room of its own, unless the user's
                // options shape the tag: then the tag grows the file.
                arguments = QStringList{S("--lame-options"), S("--tt x")} + sources;
                // Just above what the encoder writes: found by a run without tags.
                QProcess plain;
                plain.start(program, {S("--lame-options"), S("--tt x"), S("--no-tags"), sources[0]});
                QVERIFY(plain.waitForFinished(60000));
                const QString mp3 = QString(sources[0]).replace(S(".ra"), S(".mp3"));
                QVERIFY2(plain.exitCode() == 0, plain.readAll().constData());
                limit = int(QFileInfo(mp3).size()) + 16;
                QVERIFY(QFile::remove(mp3));
            }
            batch.setChildProcessModifier([limit] {
                const rlimit size{rlim_t(limit), rlim_t(limit)};
                const rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_FSIZE, &size);
                ::setrlimit(RLIMIT_CORE, &noCore);
                struct sigaction ignore {};
                ignore.sa_handler = SIG_IGN;
                ::sigaction(SIGXFSZ, &ignore, nullptr);
            });
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(S("GST_REGISTRY_UPDATE"), S("no"));
        batch.setProcessEnvironment(env);
        batch.start(program, arguments);
        QVERIFY(batch.waitForFinished(60000));
        const QString said = QString::fromUtf8(batch.readAllStandardOutput());
        const QString errors = QString::fromUtf8(batch.readAllStandardError());
        if (limit == 0 && !QFile::exists(out + S("/mounted")))
            QSKIP(qPrintable(S("no tmpfs in a mount namespace of its own: ") + errors));
        const QString context = S("Output:\n") + said + S("Errors:\n") + errors;
        QVERIFY2(batch.exitStatus() == QProcess::NormalExit && batch.exitCode() == status, qPrintable(context));
        QStringList expected;
        for (const QString& source : sources)
            expected << QString(result)
                            .replace(S("{source}"), source)
                            .replace(S("{wav}"), WavPathFor(source))
                            .replace(S("{mp3}"), QString(source).replace(S(".ra"), S(".mp3")));
        // Sources converted at once end in any order.
        QStringList lines = ResultLines(said, errors);
        lines.sort();
        expected.sort();
        QCOMPARE(lines, expected);
        QCOMPARE(Snapshot(work_, {S("a.mp3"), S("b.mp3")}), before);
        if (limit == 0) {
            QVERIFY(QFile::exists(Work(S("a.mp3"))) && QFile::exists(Work(S("b.mp3"))));
            QCOMPARE(ReadFile(out + S("/quillmere.ini")), ReadFile(bin + S("/quillmere.ini")));
            QCOMPARE(ReadFile(out + S("/quillmere.lst")), ReadFile(bin + S("/quillmere.lst")));
            QCOMPARE(ReadFile(out + S("/entries")),
                     QByteArray("filler\nquillmere-batch\nquillmere.dat\nquillmere.ini\nquillmere.lst\n"));
        } else {
            QCOMPARE(Snapshot(work_), before);
        }
        QStringList notices = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        notices.removeIf(IsResultLine);
        QCOMPARE(notices, warnings);
    }

    // ---------------------------------------------------------------------
    // Out of descriptors: quillmere-batch with one more descriptor each time,
    // until the source converts. Each step that fails on the way keeps its
    // message and says why; every user file stays as it was.

    void descriptorLimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers check memory through a pipe of their own: without a
        // descriptor to spare they report objects they cannot read as broken.
        QSKIP("the sanitizers need descriptors of their own");
#endif
        const QString program = BatchProgram(SettingsWithEncoder(QStandardPaths::findExecutable(S("lame"))));
        const QString source = Source(S("clip.wma"), S("a.wma"));
        const FileHashes before = Snapshot(work_);
        const QString reason = S(" (") + qt_error_string(EMFILE) + S(")");
        // What the issue saw for this one cause, each text now with the reason after it (sorted).
        // The encoder that cannot start fails only its source, which it names.
        const QStringList named{S("Could not encode \"%1\". Error creating process : 24").arg(source),
                                S("System file corrupted, Please reinstall gstreamer1.0-plugins-base!"),
                                S("Unknow Error!"),
                                S("Could not encode \"%1\". Error on STDOUT pipe creation : 24").arg(source),
                                S("Could not encode \"%1\". Error on STDERR pipe creation : 24").arg(source)};
        // The source list's own check of the file says nothing about why (not this test's part).
        const QString probe = S("The File format is unsupported by your system! Please make sure you can play it back.");
        QStringList seen;
        bool converted = false;
        for (int free = 1; free <= 64 && !converted; ++free) {
            QProcess batch;
            batch.setChildProcessModifier([free] {
                // Only the three standard streams reach the batch: all else it opens counts.
                if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0)
                    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                const rlimit limit{rlim_t(3 + free), rlim_t(3 + free)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(S("GST_REGISTRY_UPDATE"), S("no"));
            batch.setProcessEnvironment(env);
            batch.start(program, {S("--overwrite=yes"), source});
            QVERIFY(batch.waitForFinished(60000));
            const QStringList lines = QString::fromUtf8(batch.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QStringList errors = QString::fromUtf8(batch.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QString context = QStringLiteral("%1 free: ").arg(free) + (lines + errors).join(QLatin1Char('\n'));
            QVERIFY2(batch.exitStatus() == QProcess::NormalExit, qPrintable(context));
            converted = batch.exitCode() == 0;
            if (converted) {
                QCOMPARE(lines, QStringList{source + S(" -> ") + Work(S("a.mp3"))});
                break;
            }
            QVERIFY2(batch.exitCode() == 1, qPrintable(context));
            // The source's result line, or the batch's last words when the encoder cannot start.
            QVERIFY2(lines.isEmpty(), qPrintable(context));
            QStringList messages;
            const QString failed = source + S(": failed: ");
            for (const QString& line : errors) messages << (line.startsWith(failed) ? line.mid(failed.size()) : line);
            bool explained = false;
            for (const QString& message : std::as_const(messages)) {
                for (const QString& text : named)
                    if (message.startsWith(text)) {
                        QVERIFY2(message == text + reason, qPrintable(context));
                        if (!seen.contains(text)) seen << text;
                    }
                // Texts of our own say the system's reason their own way ("Cannot create ...").
                explained = explained || message.contains(qt_error_string(EMFILE)) || message.startsWith(probe);
            }
            QVERIFY2(explained, qPrintable(context));
            QVERIFY2(!QFile::exists(Work(S("a.mp3"))), qPrintable(context));
            // Nothing of the run is left, not even a halted source's WAV.
            QVERIFY2(!QFile::exists(Work(S("a.wav"))), qPrintable(context));
            QCOMPARE(Snapshot(work_), before);
        }
        QVERIFY(converted);
        // Which step runs out first moves with every descriptor the program opens
        // in another order; one of the runner's texts and the graph's are always among them.
        // (Each named text that did come had the reason after it: checked above.)
        const bool runnerSaid = seen.contains(named.at(0)) || seen.contains(named.at(3)) || seen.contains(named.at(4));
        QVERIFY2(runnerSaid && seen.contains(named.at(2)), qPrintable(seen.join(u'|')));
        QCOMPARE(Snapshot(work_, {S("a.mp3")}), before);
    }

    // ---------------------------------------------------------------------
    // "&Stop" in every phase, and closing the window while busy.

    void stopInEveryPhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("before any batch") << S("idle") << QStringList{NotRunning};
        QTest::newRow("during extraction") << S("extracting") << QStringList{CloseRefused, StopQuestion};
        QTest::newRow("during encoding") << S("encoding") << QStringList{CloseRefused, StopQuestion};
        QTest::newRow("encoding, output not yet written")
            << S("waiting") << QStringList{S("Overwrite file?"), CloseRefused, StopQuestion};
        QTest::newRow("after the batch") << S("done") << QStringList{Done, NotRunning};
    }

    void stopInEveryPhase()
    {
        QFETCH(QString, phase);
        QFETCH(QStringList, messages);
        WriteFile(dir_->File(S("quillmere.ini")),
                  SettingsWithEncoder(phase == S("done")      ? QStandardPaths::findExecutable(S("lame"))
                                      : phase == S("waiting") ? Fake(S("lame-wait"))
                                                              : Fake(S("lame-hang"))));
        const QString a = Source(S("clip.ra"), S("a.ra"));
        const QString b = Source(S("clip.wma"), S("b.wma"));
        if (phase == S("waiting")) WriteFile(Work(S("a.mp3")), "the user's own mp3");
        const FileHashes before = Snapshot(work_);

        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        form.show();
        form.Converter->Sources.AddFiles({a, b});
        if (phase == S("done")) {
            QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
            form.GoButton->click();
            QVERIFY(!ended.isEmpty() || ended.wait(30000));
        } else if (phase != S("idle")) {
            if (phase == S("waiting")) presenter.Answer(TAnswer::Yes);  // overwrite the user's a.mp3
            form.GoButton->click();
            if (phase != S("extracting")) {
                QVERIFY(RunUntil([&] { return !form.Converter->Driver.EncoderProcessIds().isEmpty(); }, 20000));
                const QString record = log_ + QStringLiteral("/%1.fds").arg(form.Converter->Driver.EncoderProcessIds().first());
                QVERIFY(RunUntil([&] { return QFile::exists(record); }, 20000));
            }
            QVERIFY(form.IsBusy());
            QVERIFY(!form.close());
            QVERIFY(form.isVisible());
            presenter.Answer(TAnswer::Yes);
        }
        if (phase == S("done")) QTRY_COMPARE_WITH_TIMEOUT(presenter.Messages.size(), 1, 30000);   // the end message
        form.StopButton->click();
        // The batch ends once its killed encoders are gone.
        QTRY_VERIFY_WITH_TIMEOUT(!form.IsBusy(), 30000);
        QStringList texts;
        for (const auto& m : presenter.Messages) texts << (m.Caption == S("Overwrite file?") ? m.Caption : m.Text);
        QCOMPARE(texts, messages);
        QVERIFY(form.CurrentFileLabel->text().isEmpty());
        QVERIFY(form.close());
        CheckChildDescriptors();
        const bool done = phase == S("done");
        QCOMPARE(Snapshot(work_, done ? QStringList{S("a.mp3"), S("b.mp3")} : QStringList()), before);
        QCOMPARE(QFile::exists(Work(S("a.mp3"))), done || phase == S("waiting"));
        QCOMPARE(QFile::exists(Work(S("b.mp3"))), done);
        if (phase == S("waiting")) QCOMPARE(ReadFile(Work(S("a.mp3"))), QByteArray("the user's own mp3"));
    }

    // ---------------------------------------------------------------------
    // Files another run, or a killed one, may be using

    // Two runs from one program folder on overlapping sources: the second
    // leaves the WAV file the first is encoding alone and skips that source,
    // which the first converts: nothing failed.
    void twoRunsAtOnce()
    {
        const QString program = BatchProgram(SettingsWithEncoder(Fake(S("lame-copy"))));
        const QString a = Source(S("clip.wma"), S("a.wma"));
        const QString b = Source(S("mono-48k.wma"), S("b.wma"));
        const FileHashes before = Snapshot(work_);

        // The first run's encoder waits at the gate with a.wav in hand.
        QProcess first;
        const QString gate = StartGatedBatch(first, program, {S("--overwrite=no"), a});
        QVERIFY2(StartedEncoder() != 0, first.readAllStandardError().constData());
        QVERIFY(IsTemporaryWavInUse(Work(S("a.wav"))));
        const QByteArray wav = ReadFile(Work(S("a.wav")));

        QProcess second;
        second.start(program, {S("--overwrite=no"), a, b});
        const BatchResult two = RunProgram(second);
        QVERIFY2(two.Status == 0, qPrintable(two.Said()));
        QCOMPARE(two.Out, (QStringList{b + S(" -> ") + Work(S("b.mp3")), a + S(": skipped: in use by another Quillmere")}));
        QCOMPARE(ReadFile(Work(S("a.wav"))), wav);

        // Let the first encoder go on: its run ends as if it had been alone.
        {
            QFile open(gate);
            QVERIFY(open.open(QIODevice::WriteOnly));
        }
        const BatchResult one = RunProgram(first);
        QVERIFY2(one.Status == 0, qPrintable(one.Said()));
        QCOMPARE(one.Out, QStringList{a + S(" -> ") + Work(S("a.mp3"))});
        QCOMPARE(ReadFile(Work(S("a.mp3"))), wav);   // this fake copies what it was given
        QCOMPARE(Snapshot(work_, {S("a.mp3"), S("b.mp3")}), before);
    }

    void killedRun_data()
    {
        QTest::addColumn<bool>("usersMp3");
        QTest::newRow("no MP3 before") << false;
        QTest::newRow("the user's MP3") << true;
    }

    // kill -9 while encoding: the user's MP3 is as it was, and the next run
    // removes what the killed one left and converts as if nothing had happened.
    void killedRun()
    {
        QFETCH(bool, usersMp3);
        const QString program = BatchProgram(SettingsWithEncoder(Fake(S("lame-copy"))));
        const QString a = Source(S("clip.wma"), S("a.wma"));
        if (usersMp3) WriteFile(Work(S("a.mp3")), "the user's own mp3");
        const FileHashes before = Snapshot(work_);

        QProcess first;
        StartGatedBatch(first, program, {S("--overwrite=yes"), a});
        const pid_t encoder = StartedEncoder();
        QVERIFY2(encoder != 0, first.readAllStandardError().constData());
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(30000));
        ::kill(encoder, SIGKILL);
        QVERIFY(RunUntil([&] { return Gone(encoder); }, 30000));
        QCOMPARE(PartialOutputs().size(), 1);
        QCOMPARE(Snapshot(work_, {S("a.wav"), PartialOutputs().value(0)}), before);

        QProcess second;
        second.start(program, {S("--overwrite=no"), a});
        const BatchResult next = RunProgram(second);
        if (usersMp3) {
            // Kept, and a skip is no failure.
            QVERIFY2(next.Status == 0, qPrintable(next.Said()));
            QCOMPARE(next.Out, QStringList{a + S(": skipped: MP3 exists")});
            QCOMPARE(Snapshot(work_), before);
        } else {
            QVERIFY2(next.Status == 0, qPrintable(next.Said()));
            QCOMPARE(next.Out, QStringList{a + S(" -> ") + Work(S("a.mp3"))});
            QCOMPARE(Snapshot(work_, {S("a.mp3")}), before);
        }
        QCOMPARE(PartialOutputs(), QStringList());
    }

    void failedEncodeKeepsTheUsersMp3_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<bool>("stop");
        QTest::newRow("exits non-zero") << S("lame-fail") << false;
        QTest::newRow("killed by a signal") << S("lame-signal") << false;
        QTest::newRow("writes nothing") << S("lame-silent") << false;
        QTest::newRow("stopped") << S("lame-hang") << true;
    }

    // The user agreed to replace the MP3, but the encode did not finish:
    // the user's file is as it was and nothing of the run is left.
    void failedEncodeKeepsTheUsersMp3()
    {
        QFETCH(QString, encoder);
        QFETCH(bool, stop);
        settings_.Program.EncoderPath = Fake(encoder);
        settings_.Program.InputFileTypes = {{S("1"), S("*.wav")}};
        const QString a = Source(S("clip.ra"), S("a.ra"));
        WriteFile(Work(S("a.mp3")), "the user's own mp3");
        const FileHashes before = Snapshot(work_);

        ScriptedPresenter presenter;
        presenter.Answer(TAnswer::Yes);
        PresentingObserver view;
        TWindowConverter converter(view, settings_.Ref(), presenter);
        view.Attach(converter.Driver, presenter);
        converter.Sources.AddFiles({a});
        converter.Driver.StartBatch();
        if (stop) {
            QVERIFY(RunUntil([&] { return StartedEncoder() != 0; }, 30000));
            converter.Driver.Stop();
        }
        QVERIFY(RunUntil([&] { return !converter.Driver.IsBusy(); }, 30000));
        // The question about the MP3, then why the encode failed; a stop through the driver asks nothing more.
        QVERIFY2(presenter.Texts().size() >= (stop ? 1 : 2), qPrintable(presenter.Texts().join(u'\n')));
        QCOMPARE(Snapshot(work_), before);
    }

    // ---------------------------------------------------------------------
    // Several sources at once

    // A few mixed sources (converted, one failing, one whose MP3 the user
    // keeps) give the same files and the same results with two jobs as with one.
    void twoJobsGiveWhatOneGives()
    {
        settings_.Program.EncoderPath = QStandardPaths::findExecutable(S("lame"));
        settings_.Program.Priority = 1;
        settings_.Program.InputFileTypes = {{S("1"), S("*.wav")}};
        struct TRun {
            FileHashes Files;
            QStringList Results, Shown;
            bool Overlapped = false;
        };
        const auto run = [&](int jobs) {
            TRun r;
            const QString folder = Work(S("jobs-%1").arg(jobs));
            QDir().mkpath(folder);
            QStringList sources;
            for (const auto& [fixture, name] : {std::pair{"clip.avi", "a.avi"}, {"clip.wmv", "b.wmv"},
                                                {"video-only.avi", "c.avi"}, {"clip.mpg", "d.mpg"}}) {
                sources << folder + QLatin1Char('/') + S(name);
                QFile::copy(FixturePath(S(fixture)), sources.last());
            }
            WriteFile(folder + S("/b.mp3"), "the user's own mp3");
            settings_.Program.Jobs = jobs;
            ScriptedPresenter presenter;
            presenter.Answer(TAnswer::No);   // keep b.mp3
            PresentingObserver view;
            TWindowConverter converter(view, settings_.Ref(), presenter);
            view.Attach(converter.Driver, presenter);
            converter.Sources.AddFiles(sources);
            QSignalSpy ended(&converter.Driver, &TConversionDriver::BatchEnded);
            converter.Driver.StartBatch();
            if (ended.isEmpty()) ended.wait(120000);
            std::sort(view.Results.begin(), view.Results.end(),
                      [](const auto& x, const auto& y) { return x.first < y.first; });
            for (const auto& [index, result] : std::as_const(view.Results))
                r.Results << S("%1 %2 %3 %4").arg(index).arg(int(result.Outcome)).arg(QFileInfo(result.Mp3Path).fileName(),
                                                                                   ToldTexts(result).join(u'|'));
            for (const QString& text : presenter.Texts()) r.Shown << QString(text).replace(folder, S("<folder>"));
            r.Shown.sort();
            r.Files = Snapshot(folder);
            r.Overlapped = std::any_of(view.FileNames.begin(), view.FileNames.end(),
                                       [](const QString& t) { return t.startsWith(S("2 files: ")); });
            return r;
        };
        const TRun one = run(1), two = run(2);
        QVERIFY2(one.Results.size() == 4, qPrintable(one.Shown.join(u'\n')));
        QVERIFY(!one.Overlapped);
        QVERIFY2(two.Overlapped, "two sources were never in flight at once");
        QCOMPARE(two.Results.join(u'\n').replace(S("jobs-2"), S("jobs-1")), one.Results.join(u'\n'));
        QCOMPARE(two.Shown, one.Shown);
        QCOMPARE(two.Files, one.Files);
        QVERIFY(one.Files.contains(S("a.mp3")) && one.Files.contains(S("d.mp3")) && !one.Files.contains(S("c.mp3")));
    }

    // "&Stop" with two sources in flight: both encoders and everything they
    // and their extractions wrote go; every file of the user's stays.
    void stopWithTwoSourcesInFlight()
    {
        settings_.Program.Jobs = 2;
        settings_.Program.EncoderPath = Fake(S("lame-hang"));
        settings_.Program.InputFileTypes = {{S("1"), S("*.wav")}};
        const QStringList sources{Source(S("clip.ra"), S("a.ra")), Source(S("clip.wma"), S("b.wma")),
                                  Source(S("clip.avi"), S("c.avi"))};
        const FileHashes before = Snapshot(work_);
        ScriptedPresenter presenter;
        PresentingObserver view;
        TWindowConverter converter(view, settings_.Ref(), presenter);
        view.Attach(converter.Driver, presenter);
        converter.Sources.AddFiles(sources);
        converter.Driver.StartBatch();
        // Both encoders have started their output.
        QVERIFY(RunUntil([&] { return converter.Driver.EncoderProcessIds().size() == 2 && PartialOutputs().size() == 2; }, 60000));
        const QList<qint64> encoders = converter.Driver.EncoderProcessIds();
        QSignalSpy ended(&converter.Driver, &TConversionDriver::BatchEnded);
        converter.Driver.Stop();
        QVERIFY(ended.size() == 1 || ended.wait(20000));
        QVERIFY(!converter.Driver.IsBusy());
        for (qint64 pid : encoders) QVERIFY(Gone(pid_t(pid)));
        QCOMPARE(PartialOutputs(), QStringList());
        QCOMPARE(Snapshot(work_), before);
        QCOMPARE(view.Results.size(), 2);
        for (const auto& [index, result] : std::as_const(view.Results)) {
            QVERIFY(index < 2);
            QCOMPARE(result.Outcome, TSourceResult::TOutcome::Stopped);
        }
        QVERIFY(view.Summaries.value(0).Stopped);
        CheckChildDescriptors();
    }

    // The question about one source's MP3 is asked while another source is
    // being encoded, and that one goes on (and ends) while the question is open.
    void overwriteQuestionWhileAnotherEncodes()
    {
        settings_.Program.Jobs = 2;
        settings_.Program.EncoderPath = Fake(S("lame-copy"));
        settings_.Program.InputFileTypes = {{S("1"), S("*.wav")}};
        const QString gate = log_ + S("/gate");
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        qputenv("ENGINE_FAKE_GATE", QFile::encodeName(gate));
        const QString a = Source(S("clip.ra"), S("a.ra"));
        const QString x = Source(S("clip.wma"), S("x.wma"));
        const QString b = Source(S("clip.avi"), S("b.avi"));
        WriteFile(Work(S("x.mp3")), "the user's x");
        WriteFile(Work(S("b.mp3")), "the user's b");
        ScriptedPresenter presenter;
        PresentingObserver view;
        TWindowConverter converter(view, settings_.Ref(), presenter);
        view.Attach(converter.Driver, presenter);
        converter.Sources.AddFiles({a, x, b});
        int gateFd = -1;
        bool encodingDuringQuestion = false, endedDuringQuestion = false;
        // x's question: open until a's encoder runs (held at the gate); x is kept.
        presenter.OnNextMessage([&] {
            encodingDuringQuestion =
                RunUntil([&] { return converter.Driver.EncoderProcessIds().size() == 1 && StartedEncoder() != 0; }, 60000);
        });
        presenter.Answer(TAnswer::No);
        // b's question: a's encoder is let go and a ends while it is open; b is replaced.
        presenter.OnNextMessage([&] {
            gateFd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CLOEXEC);
            endedDuringQuestion = RunUntil([&] {
                return std::any_of(view.Results.begin(), view.Results.end(), [](const auto& r) { return r.first == 0; });
            }, 60000);
        });
        presenter.Answer(TAnswer::Yes);
        QSignalSpy ended(&converter.Driver, &TConversionDriver::BatchEnded);
        converter.Driver.StartBatch();
        QVERIFY(!ended.isEmpty() || ended.wait(60000));
        qunsetenv("ENGINE_FAKE_GATE");
        if (gateFd >= 0) ::close(gateFd);
        QVERIFY(encodingDuringQuestion);
        QVERIFY(endedDuringQuestion);
        QCOMPARE(presenter.Messages.size(), 3);
        QCOMPARE(presenter.Messages.at(0).Caption, S("Overwrite file?"));
        QVERIFY(presenter.Messages.at(0).Text.contains(Work(S("x.mp3"))));
        QVERIFY(presenter.Messages.at(1).Text.contains(Work(S("b.mp3"))));
        // x is kept at its question, a ends during b's, then b.
        QCOMPARE(view.Results.size(), 3);
        QCOMPARE(view.Results.at(0).first, 1);
        QCOMPARE(view.Results.at(0).second.Outcome, TSourceResult::TOutcome::Skipped);
        QCOMPARE(view.Results.at(1).first, 0);
        QCOMPARE(view.Results.at(1).second.Outcome, TSourceResult::TOutcome::Converted);
        QCOMPARE(view.Results.at(2).second.Outcome, TSourceResult::TOutcome::Converted);
        QCOMPARE(ReadFile(Work(S("x.mp3"))), QByteArray("the user's x"));
        QVERIFY(ReadFile(Work(S("b.mp3"))).startsWith("RIFF"));   // the fake copies our WAV file
        QVERIFY(ReadFile(Work(S("a.mp3"))).startsWith("RIFF"));
        QCOMPARE(PartialOutputs(), QStringList());
        QCOMPARE(QDir(work_).entryList({S("*.wav")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Two sources with one base name in one batch, every MP3 to be replaced:
    // the second never replaces the first one's MP3 and says where it went.
    void sameBaseNameInOneBatch()
    {
        const QString program =
            BatchProgram(SettingsWithEncoder(QStandardPaths::findExecutable(S("lame")), "Priority=1\n"));
        const QString avi = Source(S("clip.avi"), S("a.avi"));
        const QString wma = Source(S("mono-48k.wma"), S("a.wma"));
        WriteFile(Work(S("a.mp3")), "the user's own mp3");
        QProcess p;
        p.start(program, {S("--overwrite=yes"), avi, wma});
        const BatchResult r = RunProgram(p);
        QVERIFY2(r.Status == 0, qPrintable(r.Said()));
        QCOMPARE(r.Out, (QStringList{avi + S(" -> ") + Work(S("a.mp3")), wma + S(" -> ") + Work(S("a (2).mp3"))}));
        const QByteArray first = ReadFile(Work(S("a.mp3"))), second = ReadFile(Work(S("a (2).mp3")));
        QVERIFY(first.size() > 1000 && second.size() > 1000 && first != second);
        QCOMPARE(PartialOutputs(), QStringList());
        QVERIFY(!PathExists(Work(S("a.wav"))));
    }

    // "&Stop" while quillmere-batch asks whether to overwrite the user's file: an
    // interrupt at the terminal. The file stays, and so does every other.
    void interruptDuringTheOverwriteQuestion()
    {
        const QString program = BatchProgram(SettingsWithEncoder(QStandardPaths::findExecutable(S("lame"))));
        const QString a = Source(S("clip.ra"), S("a.ra"));
        const QString b = Source(S("clip.wma"), S("b.wma"));
        WriteFile(Work(S("a.mp3")), "the user's own mp3");
        const FileHashes before = Snapshot(work_);

        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
        const QByteArray side = ::ptsname(terminal);
        QProcess batch;
        batch.setChildProcessModifier([side] {
            const int fd = ::open(side.constData(), O_RDWR | O_NOCTTY);
            if (fd >= 0) ::dup2(fd, STDIN_FILENO);
        });
        batch.start(program, {S("--overwrite=ask"), a, b});
        QByteArray err;
        QVERIFY(RunUntil([&] { return (err += batch.readAllStandardError()).contains("already exists"); }, 30000));
        ::kill(pid_t(batch.processId()), SIGINT);
        QVERIFY(batch.waitForFinished(30000));
        ::close(terminal);
        QCOMPARE(batch.exitCode(), 128 + SIGINT);
        QCOMPARE(QString::fromUtf8(batch.readAllStandardOutput()), QString());
        QVERIFY2(QByteArray(err + batch.readAllStandardError()).contains((a + S(": skipped: MP3 exists\n")).toUtf8()), err.constData());
        QCOMPARE(Snapshot(work_), before);
    }
};

QTEST_MAIN(TestRobustnessEngine)
#include "tst_robustness_engine.moc"
