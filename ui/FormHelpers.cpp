/*
 * Provides widget-free helpers: file sizes taken from the directory entry, modification times
 * stored as day counts since 1899-12-30 and formatted back for display, lookup of an extension in
 * the input-type table, window geometry read from a profile and clamped to a screen, and rounded
 * scaling. BeginBusy and EndBusy share one counter and one hook; the hook fires only when the
 * count goes from zero to one and from one back to zero.
 */
#include "ui/FormHelpers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <sys/stat.h>

#include "settings/Profile.h"
#include "ui/Exception.h"
#include "settings/globals.h"

namespace {
int busyCount = 0;
std::function<void(bool)> busyHook;
} // namespace

qint64 GetFileSize64(const QString& path)
{
    // lstat, like a directory search: the entry itself, whatever its kind.
    struct stat st{};
    // Gives -1 for an empty path or a failed lstat; for a symlink it gives the link's own size.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_size);
}

double GetFileDateTime(const QString& path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    // Throws when Qt has no valid time, for example when the path does not exist.
    if (!modified.isValid()) throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(path));
    // Local wall-clock time as days since 1899-12-30, as the lists show it.
    const QDateTime local = modified.toLocalTime();
    // Adding the UTC offset turns the count into local wall-clock time. So 1900-01-01 at noon,
    // local time, gives 2.5 days.
    const qint64 localMs = local.toMSecsSinceEpoch() + qint64(local.offsetFromUtc()) * 1000;
    const qint64 baseMs = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(localMs - baseMs) / 86400000.0;
}

// The match is a case-insensitive substring test against each table value.
bool IsInputFileType(const QString& extension)
{
    if (extension.isEmpty()) return false;
    const QString ext = extension.toLower();
    for (const auto& entry : Globals.InputFileTypes)
        if (entry.second.toLower().contains(ext)) return true;
    return false;
}

void BeginBusy()
{
    if (++busyCount == 1 && busyHook) busyHook(true);
}

void EndBusy()
{
    // Surplus calls are ignored, so the counter never drops below zero.
    if (busyCount <= 0) return;
    if (--busyCount == 0 && busyHook) busyHook(false);
}

int BusyCount() { return busyCount; }
void SetBusyCursorHook(std::function<void(bool)> hook) { busyHook = std::move(hook); }

TFormGeometry ReadFormGeometry(const QString& section, const QRect& current, const QString& fileName)
{
    // A blank name means the settings file. Each missing key falls back to the matching value of
    // current.
    const TProfile profile(fileName.trimmed().isEmpty() ? SettingsFileName() : fileName);
    TFormGeometry g;
    g.Maximized = profile.ReadBool(section, QStringLiteral("maximized"), false);
    const int x = profile.ReadInteger(section, QStringLiteral("x"), current.left());
    const int y = profile.ReadInteger(section, QStringLiteral("y"), current.top());
    const int height = profile.ReadInteger(section, QStringLiteral("height"), current.height());
    const int width = profile.ReadInteger(section, QStringLiteral("width"), current.width());
    g.Bounds = QRect(x, y, width, height);
    return g;
}

// The size is shrunk first, then the rectangle is shifted. On a 1920x1080 screen, x=1800 with
// w=400 becomes x=1520; w=2000 becomes w=1920 with x=0.
QRect ClampToScreen(QRect bounds, const QSize& screen)
{
    int x = bounds.left(), y = bounds.top(), w = bounds.width(), h = bounds.height();
    if (w > screen.width()) w = screen.width();
    if (h > screen.height()) h = screen.height();
    if (x + w > screen.width()) x = screen.width() - w;
    if (y + h > screen.height()) y = screen.height() - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return QRect(x, y, w, h);
}

int ScaleValue(int v, int screenPpi, int designPpi)
{
    // Adding D/2 rounds half up; qint64 keeps v*M from overflowing. For example, v=7, M=144, D=96
    // gives 1056/96 = 11.
    return int((qint64(v) * screenPpi + designPpi / 2) / designPpi);
}

QString FormatFileSize(qint64 size) { return QLocale().toString(double(size), 'f', 0); }

QString FormatFileDate(double days)
{
    // This inverts GetFileDateTime. The value is read as UTC because the local offset is already
    // inside it, and it is rounded to the nearest millisecond.
    const qint64 baseMs = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(baseMs + qint64(std::llround(days * 86400000.0)), Qt::UTC);
    const QLocale locale;
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QLocale::ShortFormat);
}
