#pragma once
// Tells the desktop about a batch over the session bus: its progress for docks
// and task bars that show one (the launcher-entry signal), and a notification
// when it ends, with an action that opens the folder of its MP3s. Where there
// is no session bus, or nobody there listens, nothing happens.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

struct TBatchSummary;

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    // The desktop file the launcher entry and the notification name.
    static constexpr const char* DesktopId = "org.quillmere.Quillmere";
    static constexpr const char* OpenFolderActionKey = "open-output-folder";

    explicit TDesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The batch's progress in per-mille; shown until BatchEnded.
    void ShowProgress(int perMille);
    // Hides the progress and, when `notify`, sends "12 converted, 1 failed"; its
    // action opens `outputFolder` (none when it is empty).
    void BatchEnded(const TBatchSummary& summary, const QString& outputFolder, bool notify);
    // What the notification says about a batch.
    static QString SummaryText(const TBatchSummary& summary);

    // Hands the folder to the desktop. Tests put their own here.
    std::function<bool(const QUrl&)> OpenUrl;

private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& actionKey);

private:
    void SendLauncherEntry(double progress, bool visible);

    QDBusConnection bus_;
    int lastPerMille_ = -1;
    uint notificationId_ = 0;
    QString notifiedFolder_;
    bool listening_ = false;   // for the notification's action
};
