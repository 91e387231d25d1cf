#pragma once
// The flat skinned controls of the program's windows.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

// A flat push button. A click first copies ModalResult into the dialog that holds it
// (a value other than 0 closes it with that result), then runs its action.
class TSkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit TSkinButton(const QString& caption, QWidget* parent = nullptr);
    int ModalResult = 0;

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override;
};

// The main window's close button with its cross glyph.
class TSkinCloseButton : public QPushButton {
    Q_OBJECT
public:
    explicit TSkinCloseButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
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
class TSkinProgressFill : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Colours are stored as the designed windows keep them: 0x00BBGGRR.
inline QColor ColorFromBgr(quint32 bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
