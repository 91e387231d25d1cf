#include "gui/QtMessagePresenter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

int IconOf(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    default: return -1;
    }
}

int IconOfFlags(unsigned flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONWARNING: return QStyle::SP_MessageBoxWarning;
    case MB_ICONINFORMATION: return QStyle::SP_MessageBoxInformation;
    default: return -1;
    }
}

QString BoxCaption(int answer)
{
    switch (answer) {
    case IDOK: return QStringLiteral("OK");
    case IDCANCEL: return QStringLiteral("Cancel");
    case IDABORT: return QStringLiteral("&Abort");
    case IDRETRY: return QStringLiteral("&Retry");
    case IDIGNORE: return QStringLiteral("&Ignore");
    case IDYES: return QStringLiteral("&Yes");
    default: return QStringLiteral("&No");
    }
}

QWidget* ActiveWindow() { return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow(); }

} // namespace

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
        b->setAutoDefault(false);
        if (result == defaultResult) {
            b->setDefault(true);
            b->setFocus();
        }
        connect(b, &QPushButton::clicked, this, [this, r = result] { done(r); });
        row->addWidget(b);
    }
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TMessageForm::reject() { done(closeResult_); }

void TMessageForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (escapeResult_ >= 0) done(escapeResult_);
        return;
    }
    QDialog::keyPressEvent(event);
}

TMessageForm* CreateMessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind,
                                  TMsgDlgButtons buttons, QWidget* parent)
{
    QList<QPair<QString, int>> list;
    for (int b = mbYes; b <= mbHelp; ++b)
        if (buttons & Btn(TMsgDlgBtn(b))) list.push_back({ButtonCaption(TMsgDlgBtn(b)), ModalResultOf(TMsgDlgBtn(b))});
    return new TMessageForm(msg, caption, IconOf(kind), list, DefaultButtonOf(buttons), CancelButtonOf(buttons),
                            mrCancel, parent);
}

TMessageForm* CreateMessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent)
{
    QList<QPair<QString, int>> list;
    for (int answer : MessageBoxAnswers(flags)) list.push_back({BoxCaption(answer), answer});
    return new TMessageForm(text, caption, IconOfFlags(flags), list, MessageBoxDefault(flags),
                            MessageBoxEscape(flags), MessageBoxEscape(flags), parent);
}

int TQtMessagePresenter::MessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind,
                                       TMsgDlgButtons buttons)
{
    std::unique_ptr<TMessageForm> form(CreateMessageDialog(msg, caption, kind, buttons, ActiveWindow()));
    QApplication::beep();
    return form->exec();
}

int TQtMessagePresenter::MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    std::unique_ptr<TMessageForm> form(CreateMessageBox(text, caption, flags, ActiveWindow()));
    QApplication::beep();
    return form->exec();
}
