#include "gui/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QUrl>
#include <utility>

namespace {

const QString ApplicationInterface = QStringLiteral("org.freedesktop.Application");

// What the desktop passes to tie the raised window to the start that asked for it.
QVariantMap PlatformData()
{
    QVariantMap data;
    for (const auto& [variable, key] : {std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                                        std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"}})
        if (qEnvironmentVariableIsSet(variable))
            data.insert(QLatin1String(key), qEnvironmentVariable(variable));
    return data;
}

} // namespace

TSingleInstance::TSingleInstance(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

TSingleInstance::TStart TSingleInstance::Start(const QStringList& paths)
{
    if (!bus_.isConnected() || !bus_.interface()) return TStart::OwnWindow;
    // A window that ends between our claim and our call frees the name: one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Claim()) return TStart::OwnWindow;
        if (HandOver(paths)) return TStart::HandedOver;
    }
    return TStart::OwnWindow;
}

bool TSingleInstance::Claim()
{
    // The object answers before the name is ours, so no call finds the name without it.
    if (!registered_)
        registered_ = bus_.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportScriptableSlots);
    if (!registered_) return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        QLatin1String(ServiceName), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool TSingleInstance::HandOver(const QStringList& paths)
{
    QDBusMessage call;
    if (paths.isEmpty()) {
        call = QDBusMessage::createMethodCall(QLatin1String(ServiceName), QLatin1String(ObjectPath), ApplicationInterface,
                                              QStringLiteral("Activate"));
        call << PlatformData();
    } else {
        QStringList uris;
        for (const QString& path : paths) uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
        call = QDBusMessage::createMethodCall(QLatin1String(ServiceName), QLatin1String(ObjectPath), ApplicationInterface,
                                              QStringLiteral("Open"));
        call << uris << PlatformData();
    }
    return bus_.call(call).type() == QDBusMessage::ReplyMessage;
}

void TSingleInstance::Activate(const QVariantMap&) { Q_EMIT ActivateRequested(); }

void TSingleInstance::Open(const QStringList& uris, const QVariantMap&)
{
    QStringList paths;
    for (const QString& uri : uris)
        if (const QUrl url(uri); url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) Q_EMIT OpenRequested(paths);
    Q_EMIT ActivateRequested();
}

void TSingleInstance::Release()
{
    if (bus_.isConnected() && bus_.interface()) bus_.interface()->unregisterService(QLatin1String(ServiceName));
}

// The program offers no actions of its own; asked for one, it comes to the front.
void TSingleInstance::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { Q_EMIT ActivateRequested(); }
