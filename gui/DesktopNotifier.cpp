/*
 * Reports a batch to the desktop over the given bus. ShowProgress sends the launcher-entry Update
 * signal, but only when the whole percent changes. BatchEnded hides that progress and, when asked,
 * calls Notify without waiting, keeping the returned id and the folder once the reply arrives. The
 * ActionInvoked slot, connected on the first notification sent, opens that folder only for that id
 * and action key.
 */
#include "gui/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QVariantMap>

#include "conversion/ConversionObserver.h"

namespace {

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString LauncherEntryPath = QStringLiteral("/org/quillmere/Quillmere/LauncherEntry");
const QString LauncherEntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

// The launcher entry names the application by this URI, built from DesktopId.
QString AppUri() { return QStringLiteral("application://%1.desktop").arg(QLatin1String(TDesktopNotifier::DesktopId)); }

} // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }), bus_(bus)
{
}

void TDesktopNotifier::ShowProgress(int perMille)
{
    // Whole percents: a dock redraws no faster, and the bus is not flooded.
    const int percent = perMille / 10;
    // The sign check is needed because -1 / 10 is 0 in C++: after a reset, a first call with 5
    // would give percent 0, match, and be skipped without it.
    if (percent == lastPerMille_ / 10 && lastPerMille_ >= 0) return;
    lastPerMille_ = perMille;
    SendLauncherEntry(perMille / 1000.0, true);
}

void TDesktopNotifier::SendLauncherEntry(double progress, bool visible)
{
    if (!bus_.isConnected()) return;
    QDBusMessage signal = QDBusMessage::createSignal(LauncherEntryPath, LauncherEntryInterface, QStringLiteral("Update"));
    signal << AppUri()
           << QVariantMap{{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), visible}};
    bus_.send(signal);
}

QString TDesktopNotifier::SummaryText(const TBatchSummary& summary)
{
    QStringList parts{QCoreApplication::translate("TDesktopNotifier", "%1 converted").arg(summary.Converted)};
    if (summary.Failed > 0) parts << QCoreApplication::translate("TDesktopNotifier", "%1 failed").arg(summary.Failed);
    if (summary.Skipped > 0) parts << QCoreApplication::translate("TDesktopNotifier", "%1 skipped").arg(summary.Skipped);
    QString text = parts.join(QStringLiteral(", "));
    if (summary.Stopped) text += QCoreApplication::translate("TDesktopNotifier", " (stopped)");
    return text;
}

void TDesktopNotifier::BatchEnded(const TBatchSummary& summary, const QString& outputFolder, bool notify)
{
    lastPerMille_ = -1;
    SendLauncherEntry(0, false);
    if (!notify || !bus_.isConnected()) return;
    if (!listening_) {
        // If connecting fails, listening_ stays false and the next notified batch tries again.
        listening_ = bus_.connect(NotificationsService, NotificationsPath, NotificationsService,
                                  QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
    }
    QStringList actions;
    // Actions go as key and label pairs; with no folder the list is empty, so the notification has
    // no button.
    if (!outputFolder.isEmpty()) actions << QLatin1String(OpenFolderActionKey) << QCoreApplication::translate("TDesktopNotifier", "Open output folder");
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsService,
                                                       QStringLiteral("Notify"));
    // Replaces-id 0 asks for a new notification, and timeout -1 leaves the duration to the server.
    call << QStringLiteral("Quillmere") << uint(0) << QLatin1String(DesktopId) << QStringLiteral("Quillmere")
         << SummaryText(summary) << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QLatin1String(DesktopId)},
                        {QStringLiteral("category"), QStringLiteral("transfer.complete")}}
         << int(-1);
    // Not waited for: a desktop without a notification service answers with an error, which changes nothing.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, outputFolder](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) {
            // A later batch's reply overwrites the id, so the button of an earlier notification no
            // longer opens anything.
            notificationId_ = reply.value();
            notifiedFolder_ = outputFolder;
        }
        w->deleteLater();
    });
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& actionKey)
{
    // Id 0 is refused so that a signal seen before any reply has arrived cannot match the initial
    // notificationId_ of 0.
    if (id == 0 || id != notificationId_ || actionKey != QLatin1String(OpenFolderActionKey)) return;
    if (!notifiedFolder_.isEmpty()) OpenUrl(QUrl::fromLocalFile(notifiedFolder_));
}
