#pragma once
// The flat skinned controls of the program's windows.

#include <QColor>
#include <QPushButton>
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

// Colours are stored as the designed windows keep them: 0x00BBGGRR.
inline QColor ColorFromBgr(quint32 bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
