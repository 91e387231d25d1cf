/*
 * Shows each message as a modal Qt dialog and returns the answer the user picked.
 * CreateMessageForm turns a TMessage into a TMessageForm in which every button's result is the int
 * value of its TAnswer, so the int that exec() returns casts straight back to an answer. Show
 * parents the form on DialogOwner() and keeps it in open_ under the message's address while exec()
 * runs, so that Withdraw, called with that same TMessage object, can end the dialog with an answer
 * of its own choosing.
 */
#include "gui/QtMessagePresenter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/Translations.h"

namespace {

// A kind not listed here gives -1, and the form then shows no icon because the constructor only
// draws an icon for values of 0 or more.
int IconOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Warning: return QStyle::SP_MessageBoxWarning;
    case TMessageKind::Error: return QStyle::SP_MessageBoxCritical;
    case TMessageKind::Information: return QStyle::SP_MessageBoxInformation;
    case TMessageKind::Confirmation: return QStyle::SP_MessageBoxQuestion;
    default: return -1;
    }
}

} // namespace

QWidget* DialogOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    // The program is not the active one (or the platform does not say, as
    // Wayland may not): the message still belongs to the program's main window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Window && !qobject_cast<QDialog*>(w)) return w;
    // With no visible plain top-level window the form has no parent and opens on its own.
    return nullptr;
}

TMessageForm::TMessageForm(const QString& text, const QString& caption, int icon,
                           const QList<QPair<QString, int>>& buttons, int defaultResult, int escapeResult,
                           int closeResult, QWidget* parent)
    : QDialog(parent), escapeResult_(escapeResult), closeResult_(closeResult)
{
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* top = new QHBoxLayout;
    if (icon >= 0) {
        auto* image = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        image->setPixmap(style()->standardIcon(QStyle::StandardPixmap(icon), nullptr, this).pixmap(size, size));
        image->setAlignment(Qt::AlignTop);
        top->addWidget(image);
    }
    // The texts carry Windows line breaks; a lone CR would show as a glyph.
    auto* label = new QLabel(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")), this);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("Message"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(label, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const auto& [buttonCaption, result] : buttons) {
        auto* b = new QPushButton(buttonCaption, this);
        // With auto-default off, focus moving between buttons never makes a button the Enter
        // target, so Enter always answers defaultResult; if no button matches that value, no
        // button is made the default.
        b->setAutoDefault(false);
        if (result == defaultResult) {
            b->setDefault(true);
            b->setFocus();
        }
        // The result is captured by value, so each button ends exec() with its own answer.
        connect(b, &QPushButton::clicked, this, [this, r = result] { done(r); });
        row->addWidget(b);
    }
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Escape without modifiers is caught in keyPressEvent before QDialog's own handling could call
// this, so it answers the close box.
void TMessageForm::reject() { done(closeResult_); }

void TMessageForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // With a negative escapeResult_, Escape does nothing, because it is swallowed rather than
        // passed on to QDialog.
        if (escapeResult_ >= 0) done(escapeResult_);
        return;
    }
    QDialog::keyPressEvent(event);
}

TMessageForm* CreateMessageForm(const TMessage& message, QWidget* parent)
{
    QList<QPair<QString, int>> list;
    for (TAnswer answer : message.Buttons.InOrder()) list.push_back({ButtonCaption(answer), int(answer)});
    // A negative DefaultButton passes -1 as the default result.
    const int enter = message.DefaultButton < 0 ? -1 : int(DefaultAnswer(message));
    return new TMessageForm(EngineTextInUsersLanguage(message.Text), EngineTextInUsersLanguage(message.Caption),
                            IconOf(message.Kind), list, enter,
                            int(EscapeAnswer(message)), int(CloseAnswer(message)), parent);
}

TAnswer TQtMessagePresenter::Show(const TMessage& message)
{
    // Read before the form exists, since the form would otherwise become the active window itself.
    const bool programActive = QApplication::activeWindow() != nullptr;
    std::unique_ptr<TMessageForm> form(CreateMessageForm(message, DialogOwner()));
    if (!programActive) form->setAttribute(Qt::WA_ShowWithoutActivating);
    open_.insert(&message, form.get());
    QApplication::beep();
    const auto answer = TAnswer(form->exec());
    // Removed before the unique_ptr deletes the form, so that Withdraw never finds a form that has
    // already gone.
    open_.remove(&message);
    return answer;
}

// Withdraw does nothing for a message that is not showing, because looking up an unknown key gives
// a null pointer.
void TQtMessagePresenter::Withdraw(const TMessage& message, TAnswer answer)
{
    // done() hides the form at once; its exec() returns once the caller's turn is over.
    if (TMessageForm* form = open_.value(&message)) form->done(int(answer));
}
