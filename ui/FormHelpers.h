#pragma once
// Small helpers the windows and the engine share. Nothing here needs a widget.

#include <QRect>
#include <QString>
#include <functional>

// -1 when nothing is found at the path.
qint64 GetFileSize64(const QString& path);
// The file's last-modification time as a local date-time (days, see ui/Clock.h).
double GetFileDateTime(const QString& path);
// The extension (with its dot) occurs in a value of the InputFileTypes table.
bool IsInputFileType(const QString& extension);

// Nested busy cursor. The widgets layer installs the hook that shows or restores
// the hourglass; without it only the counter moves.
void BeginBusy();
void EndBusy();
int BusyCount();
void SetBusyCursorHook(std::function<void(bool busy)> hook);

// Window geometry stored in the settings file, clamped to the screen.
struct TFormGeometry {
    QRect Bounds;
    bool Maximized = false;
};
TFormGeometry ReadFormGeometry(const QString& section, const QRect& current, const QString& fileName);
QRect ClampToScreen(QRect bounds, const QSize& screen);

// S(v) of dialog scaling: (v * M + D / 2) / D, truncating.
int ScaleValue(int v, int screenPpi, int designPpi);

// Display texts of a listed file: the size as "%.0n" (grouped, no decimals) and
// the date-time as "ddddd t" (the locale's short date and short time).
QString FormatFileSize(qint64 size);
QString FormatFileDate(double days);
