#pragma once
// Window helpers that work on widgets: geometry from the settings file, the
// interface font, and scaling a dialog designed at 96 pixels per inch.

#include <QRect>
#include <QString>

class QWidget;

// Where a control goes when its parent is resized: the windows are laid out at
// fixed positions, as they were drawn, and these say which edges a control keeps
// its distance to. Stored on the widget; without it a control keeps its place
// from the left and top.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
void SetAlign(QWidget* w, TAlign align);
void SetAnchors(QWidget* w, unsigned anchors);
TAlign AlignOf(const QWidget* w);
unsigned AnchorsOf(const QWidget* w);
// Labels that size themselves to their text keep their width when scaled.
void SetAutoSize(QWidget* w, bool autoSize);

// Window geometry stored in the settings file, clamped to the screen.
struct TFormGeometry {
    QRect Bounds;
    bool Maximized = false;
};
TFormGeometry ReadFormGeometry(const QString& section, const QRect& current, const QString& fileName);
QRect ClampToScreen(QRect bounds, const QSize& screen);

// A length drawn at designPpi, at the screen's resolution, rounded to the
// nearest pixel: a dialog keeps its proportions on a denser screen.
int ScaleValue(int v, int screenPpi, int designPpi);

bool RestoreFormGeometry(const QString& section, QWidget* form, const QString& fileName);
void ReplaceFontName(QWidget* control, const QString& oldName, const QString& newName);
void ScaleFormToScreen(QWidget* form, int designPpi);
// The same with a given screen resolution (tests).
void ScaleFormToScreen(QWidget* form, int designPpi, int screenPpi);

// The windows' layouts assume the narrow "Tahoma" and "MS Sans Serif" faces;
// where Debian's fonts-wine provides free ones, they are registered at start
// so that captions fit their room.
void RegisterDesignFonts();
