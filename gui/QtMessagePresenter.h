#pragma once
// The program's message dialogs and message boxes, drawn with Qt.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QList>
#include <QPair>

#include "core/MessageDialog.h"

// A message window with one button per answer. Enter answers the default,
// Escape the cancel answer, and the close box its own answer.
class TMessageForm : public QDialog {
    Q_OBJECT
public:
    TMessageForm(const QString& text, const QString& caption, int icon /* QStyle::StandardPixmap or -1 */,
                 const QList<QPair<QString, int>>& buttons, int defaultResult, int escapeResult, int closeResult,
                 QWidget* parent = nullptr);
    void reject() override;  // the close box

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int escapeResult_;
    int closeResult_;
};

// The window a message or dialog opens over, centred, as its transient: the
// open modal dialog, else the active window, else the program's main window.
QWidget* DialogOwner();

TMessageForm* CreateMessageForm(const TMessage& message, QWidget* parent = nullptr);

class TQtMessagePresenter final : public IMessagePresenter {
public:
    // While no window of the program is active, the message comes up without
    // taking the focus from the program the user is in.
    TAnswer Show(const TMessage& message) override;
    void Withdraw(const TMessage& message, TAnswer answer) override;

private:
    QHash<const TMessage*, QPointer<TMessageForm>> open_;
};
