#pragma once
// Window helpers that work on widgets: geometry from the settings file, the
// interface font, and scaling a dialog designed at 96 pixels per inch.

#include <QRect>
#include <QString>

class QWidget;

// Where a control goes when its parent is resized: the windows are laid out at
// fixed positions, as they were drawn. A docked control is a band along one edge
// of its parent (or fills what the bands leave); anchors say which edges a free
// control keeps its distance to. Stored on the widget; without them a control
// keeps its place from the left and top.
enum class TDock { None, Top, Bottom, Left, Right, Fill };
enum TAnchor : unsigned { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
void SetDock(QWidget* w, TDock dock);
void SetAnchors(QWidget* w, unsigned anchors);
TDock DockOf(const QWidget* w);
unsigned AnchorsOf(const QWidget* w);
// Labels that size themselves to their text keep their width when scaled.
void SetSizedToText(QWidget* w, bool sized);

// Window geometry stored in the settings file, clamped to the screen.
struct TWindowGeometry {
    QRect Bounds;
    bool Maximized = false;
};
TWindowGeometry ReadWindowGeometry(const QString& section, const QRect& current, const QString& fileName);
QRect ClampToScreen(QRect bounds, const QSize& screen);

// A length drawn at designPpi, at the screen's resolution, rounded to the
// nearest pixel: a dialog keeps its proportions on a denser screen.
int ScaleValue(int v, int screenPpi, int designPpi);

// Where a window may not learn or choose its own place (Wayland), `withPlace`
// false restores its size and state only and leaves it where it was put.
bool RestoreWindowGeometry(const QString& section, QWidget* window, const QString& fileName, bool withPlace = true);
// Writes what RestoreWindowGeometry reads: the window's place and size as it is
// when not maximised, and whether it is. Without `withPlace`, x and y stay as they are.
void SaveWindowGeometry(const QString& section, const QWidget* window, const QString& fileName, bool withPlace = true);
// True where the platform does not let a window know or choose its place.
bool PlatformPlacesWindows();
// Moves and stretches the controls of a resized window by their anchors and
// docks; `before` is the size its controls were laid out for.
void FollowResize(QWidget* window, const QSize& before);
void ReplaceFontFamily(QWidget* control, const QString& oldName, const QString& newName);
void ScaleWindowToScreen(QWidget* form, int designPpi);
// The same with a given screen resolution (tests).
void ScaleWindowToScreen(QWidget* form, int designPpi, int screenPpi);

// The windows' layouts assume the narrow "Tahoma" and "MS Sans Serif" faces;
// where Debian's fonts-wine provides free ones, they are registered at start
// so that captions fit their room.
void RegisterDesignFonts();
