#pragma once
// Window helpers that work on widgets: geometry from the settings file, the
// interface font, and scaling a dialog designed at 96 pixels per inch.

#include <QRect>
#include <QString>

class QWidget;

// How a control follows its parent, as the windows were designed. Stored on the
// widget; controls without it are free and anchored left and top.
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

// S(v) of dialog scaling: (v * M + D / 2) / D, truncating.
int ScaleValue(int v, int screenPpi, int designPpi);

bool RestoreFormGeometry(const QString& section, QWidget* form, const QString& fileName);
void ReplaceFontName(QWidget* control, const QString& oldName, const QString& newName);
void ScaleFormToScreen(QWidget* form, int designPpi);
// The same with a given screen resolution (tests).
void ScaleFormToScreen(QWidget* form, int designPpi, int screenPpi);

// The windows were designed with Windows fonts ("Tahoma", "MS Sans Serif");
// Debian's fonts-wine has free versions, which the program registers at start.
void RegisterDesignFonts();
