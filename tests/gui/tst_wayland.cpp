// The real program under Wayland, on weston's headless backend: Wayland tells
// no window where it stands, so the window keeps no place in [Form] (only its
// size), and a message opens as the main window's child (its transient parent,
// seen in the client's own protocol log). The program is driven through its
// accessible actions (AT-SPI) on a session bus of the test's own, as there is
// no pointer to move here. Skips when weston, Qt's Wayland plugin or the
// accessibility bus is not there.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/TestSupport.h"

namespace {

// Every wait is for an event (a socket, a window, a process's end); this only bounds it.
constexpr int EventTimeoutMs = 60000;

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

// Debian's own Python, which python3-pyatspi installs for, whatever else stands first in PATH.
QString Python3() { return QFile::exists(S("/usr/bin/python3")) ? S("/usr/bin/python3") : S("python3"); }

} // namespace

class TestWayland : public QObject {
    Q_OBJECT

    QTemporaryDir work_;

    // Presses the named push button of the program through its accessible action.
    // The script's status: 3 when the accessibility bus cannot be reached.
    int Press(const QProcessEnvironment& env, const QString& button, QString& said)
    {
        QProcess press;
        press.setProcessEnvironment(env);
        press.setProcessChannelMode(QProcess::MergedChannels);
        press.start(Python3(), {SourceDir() + S("/tests/gui/atspi_press.py"), S("Quillmere"), button,
                                QString::number(EventTimeoutMs / 1000)});
        if (!press.waitForStarted() || !press.waitForFinished(2 * EventTimeoutMs)) {
            press.kill();
            press.waitForFinished();
            said = S("pressing \"%1\" did not finish").arg(button);
            return -1;
        }
        said = QString::fromLocal8Bit(press.readAll()).trimmed();
        return press.exitStatus() == QProcess::NormalExit ? press.exitCode() : -1;
    }

private Q_SLOTS:
    void placeAndTransientParent()
    {
        if (QStandardPaths::findExecutable(S("weston")).isEmpty()) QSKIP("weston is not installed");
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + S("/platforms/libqwayland-generic.so")))
            QSKIP("Qt's Wayland platform plugin (qt6-wayland) is not installed");
        if (QStandardPaths::findExecutable(S("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is not installed");
        if (!QFile::exists(S("/usr/share/dbus-1/services/org.a11y.Bus.service")))
            QSKIP("the accessibility bus (at-spi2-core) is not installed");
        {
            QProcess python;
            python.start(Python3(), {S("-c"), S("import pyatspi")});
            if (!python.waitForFinished(EventTimeoutMs) || python.exitCode() != 0) QSKIP("python3-pyatspi is missing");
        }

        QVERIFY(work_.isValid());
        const QDir dir(work_.path());
        for (const char* sub : {"program", "home", "run"}) QVERIFY(dir.mkpath(QLatin1String(sub)));
        QFile::setPermissions(dir.filePath(S("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString program = dir.filePath(S("program/quillmere"));
        QVERIFY(QFile::copy(BinDir() + S("/quillmere"), program));
        QVERIFY(QFile::copy(SourceDir() + S("/data/quillmere.dat"), dir.filePath(S("program/quillmere.dat"))));
        const QString ini = dir.filePath(S("program/quillmere.ini"));
        WriteFile(ini, "[System]\nFont=Tahoma\n");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "NO_AT_BRIDGE",
                                 "DBUS_SESSION_BUS_ADDRESS", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QLatin1String(name));
        env.insert(S("LANG"), S("C.UTF-8"));
        env.insert(S("HOME"), dir.filePath(S("home")));
        env.insert(S("XDG_CONFIG_HOME"), dir.filePath(S("home/.config")));
        env.insert(S("XDG_RUNTIME_DIR"), dir.filePath(S("run")));

        // The compositor makes its socket in the runtime folder once it serves.
        QProcess compositor;
        auto endCompositor = qScopeGuard([&] { Stop(compositor); });
        compositor.setProcessEnvironment(env);
        compositor.setProcessChannelMode(QProcess::MergedChannels);
        compositor.start(S("weston"), {S("--backend=headless-backend.so"), S("--socket=quillmere-test"), S("--idle-time=0"),
                                        S("--no-config")});
        if (!compositor.waitForStarted()) QSKIP(qPrintable(S("weston does not start: ") + compositor.errorString()));
        const QString socket = dir.filePath(S("run/quillmere-test"));
        const bool serving =
            QTest::qWaitFor([&] { return QFile::exists(socket) || compositor.state() != QProcess::Running; }, EventTimeoutMs);
        if (!serving || !QFile::exists(socket))
            QSKIP(qPrintable(S("weston's headless backend does not start: ") + QString::fromLocal8Bit(compositor.readAll())));

        QProcess bus;
        auto endBus = qScopeGuard([&] { Stop(bus); });
        bus.setProcessEnvironment(env);
        bus.start(S("dbus-daemon"), {S("--session"), S("--nofork"), S("--print-address=1"), S("--nopidfile")});
        if (!bus.waitForStarted()) QSKIP("the session bus does not start");
        while (!bus.canReadLine() && bus.state() == QProcess::Running) bus.waitForReadyRead(EventTimeoutMs);
        const QString address = QString::fromLocal8Bit(bus.readLine()).trimmed();
        if (address.isEmpty()) QSKIP(qPrintable(S("the session bus does not start: ") + QString::fromLocal8Bit(bus.readAllStandardError())));
        env.insert(S("DBUS_SESSION_BUS_ADDRESS"), address);

        QProcessEnvironment appEnv = env;
        appEnv.insert(S("WAYLAND_DISPLAY"), S("quillmere-test"));
        appEnv.insert(S("QT_QPA_PLATFORM"), S("wayland"));
        appEnv.insert(S("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), S("1"));
        // The client's side of the protocol, on its standard error.
        appEnv.insert(S("WAYLAND_DEBUG"), S("client"));
        QProcess app;
        auto endApp = qScopeGuard([&] {
            if (app.state() == QProcess::NotRunning) return;
            app.kill();
            app.waitForFinished();
        });
        app.setProcessEnvironment(appEnv);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program, {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        QByteArray output;
        auto said = [&] {
            output += app.readAll();
            return QString::fromLocal8Bit(output);
        };
        const auto toplevelTitled = [&](const QString& title) {
            const QRegularExpressionMatch m = QRegularExpression(S("xdg_toplevel@(\\d+)\\.set_title\\(\"%1\"\\)")
                                                                     .arg(QRegularExpression::escape(title))).match(said());
            return m.hasMatch() ? m.captured(1) : QString();
        };
        QVERIFY2(QTest::qWaitFor([&] { return !toplevelTitled(S("Quillmere")).isEmpty() || app.state() != QProcess::Running; },
                                 EventTimeoutMs),
                 qPrintable(said().right(4000)));
        const QString main = toplevelTitled(S("Quillmere"));
        QVERIFY2(!main.isEmpty(), qPrintable(said().right(4000)));

        // "&Stop" with nothing running: a message.
        QString pressSaid;
        const int pressed = Press(env, S("Stop"), pressSaid);
        if (pressed == 3) QSKIP(qPrintable(S("the accessibility bus cannot start: ") + pressSaid));
        QVERIFY2(pressed == 0, qPrintable(pressSaid));
        QVERIFY2(QTest::qWaitFor([&] { return !toplevelTitled(S("Information")).isEmpty(); }, EventTimeoutMs),
                 qPrintable(said().right(4000)));
        const QString message = toplevelTitled(S("Information"));
        QVERIFY2(said().contains(S("xdg_toplevel@%1.set_parent(xdg_toplevel@%2)").arg(message, main)),
                 qPrintable(S("the message (xdg_toplevel@%1) is not a child of the window (xdg_toplevel@%2): ").arg(message, main) +
                            said().right(4000)));
        QVERIFY2(Press(env, S("OK"), pressSaid) == 0, qPrintable(pressSaid));

        QVERIFY2(Press(env, S("Close"), pressSaid) == 0, qPrintable(pressSaid));
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said().right(4000)));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0, qPrintable(said().right(4000)));
        const QSettings settings(ini, QSettings::IniFormat);
        QCOMPARE(settings.value(S("Form/width")).toInt(), 688);
        QVERIFY2(!settings.contains(S("Form/x")) && !settings.contains(S("Form/y")), ReadFile(ini).constData());
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
