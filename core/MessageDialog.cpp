/*
 * Keeps a set of buttons as a bitmask over the TAnswer values and lays them out in one fixed
 * order. It also decides what Enter, Escape and the close box answer for a message, and builds
 * messages to pass to a presenter. DefaultButton is an index into that fixed order, so
 * DialogMessage, which sets it, and DefaultAnswer, which reads it, both depend on kOrder. A
 * program dialog and a system box differ only in IsBox, which changes the Escape and close rules.
 */
#include "core/MessageDialog.h"

#include <QCoreApplication>
#include <array>

namespace {

// Layout order of the buttons.
constexpr std::array<TAnswer, 11> kOrder{TAnswer::Yes,    TAnswer::No,  TAnswer::Ok,      TAnswer::Cancel,
                                         TAnswer::Abort,  TAnswer::Retry, TAnswer::Ignore, TAnswer::All,
                                         TAnswer::NoToAll, TAnswer::YesToAll, TAnswer::Help};

} // namespace

TButtons::TButtons(std::initializer_list<TAnswer> answers)
{
    // Each answer's numeric value is its bit position, so naming an answer twice sets the same bit
    // once.
    for (TAnswer a : answers) bits_ |= Bit(a);
}

QList<TAnswer> TButtons::InOrder() const
{
    QList<TAnswer> list;
    // Walking kOrder makes the result independent of how the set was built: {Cancel, Ok} comes
    // back as [Ok, Cancel].
    for (TAnswer a : kOrder)
        if (Has(a)) list << a;
    return list;
}

QString ButtonCaption(TAnswer answer)
{
    switch (answer) {
    case TAnswer::Yes: return QCoreApplication::translate("TMessageDialog", "&Yes");
    case TAnswer::No: return QCoreApplication::translate("TMessageDialog", "&No");
    case TAnswer::Ok: return QCoreApplication::translate("TMessageDialog", "OK");
    case TAnswer::Cancel: return QCoreApplication::translate("TMessageDialog", "Cancel");
    case TAnswer::Abort: return QCoreApplication::translate("TMessageDialog", "&Abort");
    case TAnswer::Retry: return QCoreApplication::translate("TMessageDialog", "&Retry");
    case TAnswer::Ignore: return QCoreApplication::translate("TMessageDialog", "&Ignore");
    case TAnswer::All: return QCoreApplication::translate("TMessageDialog", "&All");
    case TAnswer::NoToAll: return QCoreApplication::translate("TMessageDialog", "N&o to All");
    case TAnswer::YesToAll: return QCoreApplication::translate("TMessageDialog", "Yes to &All");
    case TAnswer::Help: return QCoreApplication::translate("TMessageDialog", "&Help");
    }
    // This is reached only for a value outside the enum, and gives an empty caption.
    return {};
}

TAnswer DefaultAnswer(const TMessage& m)
{
    const QList<TAnswer> buttons = m.Buttons.InOrder();
    // When there are no buttons or the index is negative, the answer is Cancel. An index past the
    // end falls back to the first button: with {Yes, No} and DefaultButton 5 the answer is Yes.
    if (buttons.isEmpty() || m.DefaultButton < 0) return TAnswer::Cancel;
    return buttons.value(m.DefaultButton, buttons.first());
}

TAnswer EscapeAnswer(const TMessage& m)
{
    if (!m.IsBox) {
        // A program dialog takes the first of Cancel, No and Ok that it has, and answers Cancel
        // when it has none of them.
        for (TAnswer a : {TAnswer::Cancel, TAnswer::No, TAnswer::Ok})
            if (m.Buttons.Has(a)) return a;
        return TAnswer::Cancel;
    }
    const QList<TAnswer> buttons = m.Buttons.InOrder();
    if (buttons.contains(TAnswer::Cancel)) return TAnswer::Cancel;
    // A box with one button or none answers Ok, whichever button it shows.
    if (buttons.size() <= 1) return TAnswer::Ok;
    // Yes/No and Abort/Retry/Ignore boxes cannot be cancelled; closing them answers No or Abort.
    return buttons.contains(TAnswer::No) ? TAnswer::No : TAnswer::Abort;
}

// The close box of a program dialog always answers Cancel.
TAnswer CloseAnswer(const TMessage& m) { return m.IsBox ? EscapeAnswer(m) : TAnswer::Cancel; }

TAnswer TDefaultAnswerPresenter::Show(const TMessage& message) { return DefaultAnswer(message); }

TAnswer ShowMessageDialog(IMessagePresenter& presenter, const QString& text, const QString& caption, TMessageKind kind,
                          TButtons buttons)
{
    return presenter.Show(DialogMessage(text, caption, kind, buttons));
}

TAnswer ShowMessageBox(IMessagePresenter& presenter, const QString& text, const QString& caption, TMessageKind icon,
                       TButtons buttons, int defaultButton)
{
    return presenter.Show(TMessage{true, text, caption, icon, buttons, defaultButton});
}

TMessage DialogMessage(const QString& text, const QString& caption, TMessageKind kind, TButtons buttons)
{
    // DefaultButton starts at -1, so a dialog with none of Ok, Yes and Retry has no Enter answer
    // and DefaultAnswer gives Cancel. With {Yes, No, Cancel} the order is [Yes, No, Cancel], Ok is
    // absent, and Yes sets index 0.
    TMessage m{false, text, caption, kind, buttons, -1};
    // Enter: OK if present, else Yes, else Retry.
    const QList<TAnswer> order = buttons.InOrder();
    for (TAnswer a : {TAnswer::Ok, TAnswer::Yes, TAnswer::Retry})
        if (order.contains(a)) {
            m.DefaultButton = int(order.indexOf(a));
            break;
        }
    return m;
}

