// One window per user: the real program started twice on a session bus of the
// test's own hands its file to the running window and ends; without a session
// bus each start keeps a window of its own. The windows run offscreen from a
// portable copy: each running window keeps its run's journal beside the program,
// and a window that takes a dropped file notes its folder in the settings.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/TestSupport.h"

namespace {

// Every wait is for an event (a name on the bus, a file, a process's end); this only bounds it.
constexpr int EventTimeoutMs = 60000;
const QString ServiceName = QStringLiteral("org.quillmere.Quillmere");

QString S(const char* text) { return QString::fromUtf8(text); }

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(EventTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

class TestSingleWindow : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QString source_;

    QString Bin() const { return work_.filePath(S("bin")); }
    QString SettingsFile() const { return Bin() + S("/quillmere.ini"); }
    // The folder of the last file dropped on a window (or handed to it).
    QString LastAddedFolder() const
    {
        return QSettings(SettingsFile(), QSettings::IniFormat).value(S("System/LastAddedDir")).toString();
    }
    // One journal per running window.
    int Windows() const
    {
        return int(QDir(Bin()).entryList({S(".quillmere-run-*")}, QDir::Files | QDir::Hidden).size());
    }

    QProcessEnvironment Environment(const QString& busAddress) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        env.remove(S("DISPLAY"));   // no bus started on the X server's behalf
        env.insert(S("HOME"), work_.path());
        env.insert(S("XDG_CONFIG_HOME"), work_.filePath(S("config")));
        env.insert(S("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        return env;
    }

    void Start(QProcess& app, const QString& busAddress, const QStringList& args)
    {
        app.setProcessEnvironment(Environment(busAddress));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(QFileInfo(source_).absolutePath());
        app.start(Bin() + S("/quillmere"), args);
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        QVERIFY(QDir().mkpath(Bin()));
        QVERIFY(QFile::copy(BinDir() + S("/quillmere"), Bin() + S("/quillmere")));
        QVERIFY(QFile::copy(SourceDir() + S("/data/quillmere.dat"), Bin() + S("/quillmere.dat")));
        source_ = FixturePath(S("clip.avi"));
        QVERIFY2(QFileInfo::exists(source_), qPrintable(source_));
    }

    void cleanup()
    {
        QFile::remove(SettingsFile());
        for (const QString& journal : QDir(Bin()).entryList({S(".quillmere-run-*")}, QDir::Files | QDir::Hidden))
            QFile::remove(Bin() + u'/' + journal);
    }

    // The second start names its file relative to its folder; the running window lists it by its full path.
    void secondStartHandsOverItsFiles()
    {
        if (QStandardPaths::findExecutable(S("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(S("dbus-daemon"), {S("--session"), S("--nofork"), S("--print-address=1")});
        QVERIFY2(bus.waitForStarted(), qPrintable(bus.errorString()));
        auto endBus = qScopeGuard([&] { Stop(bus); });
        while (!bus.canReadLine() && bus.state() == QProcess::Running) bus.waitForReadyRead(EventTimeoutMs);
        const QString address = QString::fromLocal8Bit(bus.readLine().trimmed());
        QVERIFY2(!address.isEmpty(), bus.readAllStandardError().constData());
        QDBusConnection watcher = QDBusConnection::connectToBus(address, S("watcher"));
        auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(S("watcher")); });
        QVERIFY(watcher.isConnected());

        QProcess first;
        Start(first, address, {});
        auto endFirst = qScopeGuard([&] { Stop(first); });
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.interface()->isServiceRegistered(ServiceName),
                                  first.readAll().constData(), EventTimeoutMs);

        for (const QStringList& args : {QStringList{QFileInfo(source_).fileName()}, QStringList{}}) {
            QProcess second;
            Start(second, address, args);
            QVERIFY2(second.waitForFinished(EventTimeoutMs), "the second start kept a window of its own");
            QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, second.readAll().constData());
        }
        QTRY_COMPARE_WITH_TIMEOUT(LastAddedFolder(), QFileInfo(source_).absolutePath(), EventTimeoutMs);
        QVERIFY2(first.state() == QProcess::Running, first.readAll().constData());
        QCOMPARE(Windows(), 1);

        // A closed window lets go of the name: the next start opens its own.
        Stop(first);
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.interface()->isServiceRegistered(ServiceName), EventTimeoutMs);
    }

    void withoutSessionBusEachStartHasItsWindow()
    {
        const QString noBus = S("unix:path=") + work_.filePath(S("no-bus"));
        QProcess first, second;
        auto end = qScopeGuard([&] {
            Stop(first);
            Stop(second);
        });
        Start(first, noBus, {});
        Start(second, noBus, {source_});
        QTRY_VERIFY2_WITH_TIMEOUT(Windows() == 2 || second.state() == QProcess::NotRunning,
                                  second.readAll().constData(), EventTimeoutMs);
        QVERIFY2(second.state() == QProcess::Running, second.readAll().constData());
        QVERIFY2(first.state() == QProcess::Running, first.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TestSingleWindow)
#include "tst_single_window.moc"
