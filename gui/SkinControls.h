#pragma once
// The flat skinned controls of the program's windows.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

// A flat push button. A click first copies DialogResult into the dialog that holds it
// (a value other than 0 closes it with that result), then runs its action.
// The skin draws the face, so the caption keeps the skin's colours whatever
// the desktop's palette is; a disabled button is greyed, caption and frame.
class TSkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit TSkinButton(const QString& caption, QWidget* parent = nullptr);
    int DialogResult = 0;
    void SetCaptionColour(const QColor& colour);
    QColor CaptionColour() const { return caption_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override;

private:
    QColor caption_ = Qt::black;
};

// The glyph buttons at the main window's top right: close (a cross) and minimise (a bar).
class TSkinCaptionButton : public QPushButton {
    Q_OBJECT
public:
    enum class TGlyph { Close, Minimise };
    explicit TSkinCaptionButton(TGlyph glyph, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TGlyph glyph_;
};

// A panel outlined one pixel wide in its text colour. The outline is filled, not
// stroked: a stroked line at 125% falls half outside the panel and is cut off.
class TSkinFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Rows as high as the glyphs of their font reach, plus a margin: the designed
// fonts draw descenders below what their metrics declare.
class TListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The batch progress bar's fill: a panel of its colour with the percentage in the
// middle. A caption wider than the fill is left out rather than shown cut.
// Assistive technology knows it as a progress bar over its outline's room,
// from 0 to 100 per cent, its caption as the value's text.
class TSkinProgressFill : public QLabel {
    Q_OBJECT
public:
    explicit TSkinProgressFill(const QString& caption, QWidget* parent = nullptr);
    void SetPerMille(int perMille);
    int PerMille() const { return perMille_; }
    // The frame the fill grows in: the bar's room as the desktop reads it.
    QWidget* Outline = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int perMille_ = 0;
};

// An invisible band along an edge or corner of a frameless window: dragging it
// resizes the window, through the window manager where it offers that.
class TResizeGrip : public QWidget {
    Q_OBJECT
public:
    TResizeGrip(Qt::Edges edges, QWidget* window);
    Qt::Edges Edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Edges edges_;
    bool resizing_ = false;
    QPoint pressedAt_;
    QRect startGeometry_;
};

// The colours Qt's own controls get inside a skinned window: a light palette of
// the window's face, the same under any desktop palette or style, so that no
// text of the desktop's colours lands on the skin's face.
QPalette SkinPalette(const QColor& face);

// Colours are stored as the designed windows keep them: 0x00BBGGRR.
inline QColor ColorFromBgr(quint32 bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
