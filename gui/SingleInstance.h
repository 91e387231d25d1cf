#pragma once
// One window per user. The first start owns the program's name on the session
// bus and answers the desktop's application interface there; a later start
// hands its files to it and ends. Desktops that start the program through
// D-Bus (the desktop entry's DBusActivatable) call the same interface. Without
// a session bus every start keeps its own window.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class TSingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static constexpr const char* ServiceName = "org.quillmere.Quillmere";
    static constexpr const char* ObjectPath = "/org/quillmere/Quillmere";

    explicit TSingleInstance(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    enum class TStart {
        OwnWindow,       // this start shows the window (the first, or no session bus)
        HandedOver,      // the running window took the files; this start ends
    };
    // Claims the name, or hands `paths` (relative ones taken from the current
    // folder) to the window that holds it.
    TStart Start(const QStringList& paths);

    // The window is closing: a later start opens a window of its own rather than hand files to this one.
    void Release();

public Q_SLOTS:
    // The desktop's application interface, answered by the first start.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& platformData);

Q_SIGNALS:
    // Another start, or the desktop, opened these local files and folders.
    void OpenRequested(const QStringList& paths);
    // The window should come to the front.
    void ActivateRequested();

private:
    bool Claim();
    bool HandOver(const QStringList& paths);

    QDBusConnection bus_;
    bool registered_ = false;
};
