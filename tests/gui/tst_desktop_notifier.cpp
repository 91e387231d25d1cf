// What the desktop hears of a batch, on a private session bus of the test's own:
// a recorder owns org.freedesktop.Notifications and listens for the launcher
// entry's progress signals.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

#include "gui/DesktopNotifier.h"
#include "gui/FormWidgets.h"
#include "gui/MainWindow.h"
#include "support/StartedWindow.h"
#include "gui/SkinControls.h"
#include "settings/SettingsStore.h"
#include "gui/WindowConverter.h"
#include "support/TestSupport.h"

// Stands in for the desktop's notification service.
class TNotificationsRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call, kept so the test can check them later; the replaces-id and
    // expire-timeout arguments are dropped.
    struct TNotification {
        QString AppName, Icon, Summary, Body;
        QStringList Actions;
        QVariantMap Hints;
    };
    // Every Notify call that arrives is appended here in arrival order, so the test can require
    // the list to stay empty or to hold exactly one.
    QList<TNotification> Shown;

public Q_SLOTS:
    // Exported as a slot, so a Notify method call on the bus lands here, with parameters in the
    // order of the notifications specification. The returned id is the list size plus 40, so the
    // first notification gets 41; the test later emits ActionInvoked with 41 as the matching id
    // and with 7 as a stranger.
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        Shown << TNotification{appName, icon, summary, body, actions, hints};
        return uint(Shown.size()) + 40;
    }

Q_SIGNALS:
    // ExportAllSignals puts this on the bus as the service's own signal, so emitting it reaches
    // the notifier under test the way a desktop's click would.
    void ActionInvoked(uint id, const QString& actionKey);
};

// Records the launcher entry's Update signals.
class TLauncherRecorder : public QObject {
    Q_OBJECT
public:
    // One Update signal reduced to its app URI, its "progress" and its "progress-visible"; a
    // missing key reads as 0 or false from QVariant's defaults.
    struct TUpdate {
        QString AppUri;
        double Progress;
        bool Visible;
    };
    QList<TUpdate> Updates;

public Q_SLOTS:
    // Connected by signature (QString, QVariantMap), which is how the signal's dictionary argument
    // arrives.
    void Update(const QString& appUri, const QVariantMap& properties)
    {
        Updates << TUpdate{appUri, properties.value(QStringLiteral("progress")).toDouble(),
                           properties.value(QStringLiteral("progress-visible")).toBool()};
    }
};

// A ping through the bus to `service`, waited for: what this connection sent
// there before has arrived, and its answers have been handled.
bool RoundTrip(const QDBusConnection& bus, const QString& service, const QString& path)
{
    // Messages from one connection reach one destination in order, so the Ping's reply cannot come
    // before anything sent there earlier. A name nobody owns gets an error reply from the bus,
    // which also finishes the call.
    const QDBusPendingCall ping = bus.asyncCall(
        QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    return RunUntil([&] { return ping.isFinished(); }, 30000);
}

// Runs against its own dbus-daemon so no real desktop sees or answers anything; the slots run in
// declaration order, and nobodyListening relies on the earlier test having released the
// notifications name.
class TestDesktopNotifier : public QObject {
    Q_OBJECT

    TSettings settings_;

    // The daemon lives for the whole test case and is stopped in cleanupTestCase; address_ is the
    // bus address it printed.
    QProcess bus_;
    QString address_;

private Q_SLOTS:
    void initTestCase()
    {
        RegisterDesignFonts();
        // Without the daemon the whole class is skipped, and cleanupTestCase then finds the
        // process not running.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) QSKIP("dbus-daemon is not installed");
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        QVERIFY2(bus_.waitForStarted(), qPrintable(bus_.errorString()));
        while (!bus_.canReadLine() && bus_.state() == QProcess::Running) bus_.waitForReadyRead(30000);
        address_ = QString::fromLocal8Bit(bus_.readLine().trimmed());
        // An empty address means the daemon printed nothing, and its stderr is shown instead.
        QVERIFY2(!address_.isEmpty(), bus_.readAllStandardError().constData());
        // The program's own connection, made on first use, goes to this bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit());
        // This is the first use of sessionBus(), so it connects to the address just put in the
        // environment.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    // terminate() asks the daemon to stop; if it has not exited after 30 s it is killed.
    void cleanupTestCase()
    {
        if (bus_.state() == QProcess::NotRunning) return;
        bus_.terminate();
        if (!bus_.waitForFinished(30000)) {
            bus_.kill();
            bus_.waitForFinished();
        }
    }

    // A real batch: its progress for the dock while it runs; when the window
    // is not the active one at its end, a notification whose action opens
    // the folder of the MP3s.
    void batchThroughTheWindow_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("window in the background") << false;
        QTest::newRow("window active") << true;
    }
    void batchThroughTheWindow()
    {
        QFETCH(bool, active);
        // A separate connection plays the desktop, so the program reaches the recorders through
        // the daemon as it would reach real services.
        QDBusConnection desktop = QDBusConnection::connectToBus(address_, QStringLiteral("desktop"));
        // The guards also run when a QVERIFY returns early, so the name is always released for
        // later tests.
        auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("desktop")); });
        TNotificationsRecorder notifications;
        TLauncherRecorder launcher;
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
        auto unregister = qScopeGuard([&] { desktop.unregisterService(QStringLiteral("org.freedesktop.Notifications")); });
        // Empty service and path match the Update signal from any sender at any path.
        QVERIFY(desktop.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                QStringLiteral("Update"), &launcher, SLOT(Update(QString, QVariantMap))));

        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        settings_.Program.Priority = 1;   // lame at normal priority: a busy machine must not starve it
        QList<QUrl> opened;
        // Records the URL instead of opening a file manager.
        form.Notifier->OpenUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        const QString source = dir.File(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        form.Converter->Sources.AddFiles({source});
        form.show();
        // The user may have gone on to another program.
        QWidget elsewhere;
        elsewhere.setWindowTitle(QStringLiteral("another program"));
        // In the background row another window takes the focus, so the form is not active when the
        // batch ends.
        if (!active) elsewhere.show();
        QWidget* front = active ? static_cast<QWidget*>(&form) : &elsewhere;
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));
        // The spy exists before the click, and count() is checked before wait(), so an end
        // signalled before wait() starts is not missed; on timeout the presenter's texts explain
        // why.
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.GoButton->click();
        QVERIFY2(ended.count() > 0 || ended.wait(60000), qPrintable(presenter.Texts().join(u'|')));
        QVERIFY(QFile::exists(dir.File(QStringLiteral("a.mp3"))));
        // The last update hides the progress.
        QVERIFY(RunUntil([&] { return !launcher.Updates.isEmpty() && !launcher.Updates.last().Visible; }, 30000));
        // All updates except the last must carry the launcher URI, be visible, never go down and
        // stay at or below 1.0; size >= 2 guarantees at least one such update.
        const auto& updates = launcher.Updates;
        QVERIFY2(updates.size() >= 2, qPrintable(QString::number(updates.size())));
        double previous = 0;
        for (qsizetype i = 0; i + 1 < updates.size(); ++i) {
            QCOMPARE(updates[i].AppUri, QStringLiteral("application://org.quillmere.Quillmere.desktop"));
            QVERIFY(updates[i].Visible);
            QVERIFY2(updates[i].Progress >= previous && updates[i].Progress <= 1.0, qPrintable(QString::number(updates[i].Progress)));
            previous = updates[i].Progress;
        }
        QVERIFY2(previous > 0, "no progress above 0 was published");

        // With the window active, the batch's end must send no notification.
        if (active) {
            // A notification sent would have come before the answer to this.
            QVERIFY(RoundTrip(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.Notifications"),
                              QStringLiteral("/org/freedesktop/Notifications")));
            QVERIFY(notifications.Shown.isEmpty());
            return;
        }
        QVERIFY(RunUntil([&] { return !notifications.Shown.isEmpty(); }, 30000));
        // Exactly one notification for one batch.
        QCOMPARE(notifications.Shown.size(), 1);
        const auto& shown = notifications.Shown.first();
        QCOMPARE(shown.AppName, QStringLiteral("Quillmere"));
        QCOMPARE(shown.Body, QStringLiteral("1 converted"));
        // Actions alternate key and label, as the notifications specification lays them out.
        QCOMPARE(shown.Actions, (QStringList{QStringLiteral("open-output-folder"), QStringLiteral("Open output folder")}));
        QCOMPARE(shown.Hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.quillmere.Quillmere"));
        // An action of another notification opens nothing; this one's opens the folder.
        Q_EMIT notifications.ActionInvoked(7, QStringLiteral("open-output-folder"));
        // 41 is the id Notify returned for the only notification; id 7 was emitted first, so a
        // reaction to it would put a second URL in the list.
        Q_EMIT notifications.ActionInvoked(41, QStringLiteral("open-output-folder"));
        QVERIFY(RunUntil([&] { return !opened.isEmpty(); }, 30000));
        // The folder opened is the temporary directory, which is where a.mp3 was written.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.Path())});
    }

    void summaryTexts_data()
    {
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("text");
        // In these rows the converted count always appears, failed and skipped appear only when
        // nonzero, and "(stopped)" is appended for a stopped batch.
        QTest::newRow("all converted") << 12 << 0 << 0 << false << QStringLiteral("12 converted");
        QTest::newRow("some failed") << 12 << 1 << 0 << false << QStringLiteral("12 converted, 1 failed");
        QTest::newRow("kept and stopped") << 0 << 0 << 2 << true << QStringLiteral("0 converted, 2 skipped (stopped)");
    }
    void summaryTexts()
    {
        QFETCH(int, converted);
        QFETCH(int, failed);
        QFETCH(int, skipped);
        QFETCH(bool, stopped);
        QFETCH(QString, text);
        TBatchSummary summary;
        summary.Converted = converted;
        summary.Failed = failed;
        summary.Skipped = skipped;
        summary.Stopped = stopped;
        QCOMPARE(TDesktopNotifier::SummaryText(summary), text);
    }

    // No notification service on the bus, or no bus at all: nothing happens, and nothing waits.
    void nobodyListening()
    {
        // Holds only because batchThroughTheWindow's guard released the name.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
        // A socket path that does not exist gives a connection that never connects, standing for
        // "no bus at all".
        QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
        QVERIFY(!nowhere.isConnected());
        // The same calls on a live bus with no listener and on a dead connection must both return
        // without blocking and open nothing.
        for (const QDBusConnection& bus : {QDBusConnection::sessionBus(), nowhere}) {
            TDesktopNotifier notifier(bus);
            bool opened = false;
            notifier.OpenUrl = [&](const QUrl&) { return opened = true; };
            TBatchSummary summary;
            summary.Converted = 1;
            notifier.ShowProgress(500);
            notifier.BatchEnded(summary, QDir::tempPath(), true);
            // The bus's answer to a name nobody owns comes back, and changes nothing.
            if (bus.isConnected())
                QVERIFY(RoundTrip(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")));
            QVERIFY(!opened);
        }
        // Named connections stay registered until removed by name.
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }
};

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
