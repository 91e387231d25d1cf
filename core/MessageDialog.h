#pragma once
// Every question, warning and error reaches the user through a presenter that
// its front end hands in: Qt dialogs in the window, scripted answers in tests,
// default answers where nobody can be asked.

#include <QList>
#include <QString>
#include <initializer_list>

// What a message is about: its icon, and its sound.
enum class TMessageKind { Warning, Error, Information, Confirmation, Custom };

// One answer per button. A dialog hands the number back as its exec() result,
// so these values stay fixed.
enum class TAnswer : int {
    Help = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8, NoToAll = 9, YesToAll = 10
};

// A set of buttons. They are laid out in this order, whatever order they were named in:
// Yes, No, OK, Cancel, Abort, Retry, Ignore, All, No to All, Yes to All, Help.
class TButtons {
public:
    TButtons() = default;
    TButtons(std::initializer_list<TAnswer> answers);
    bool Has(TAnswer answer) const { return bits_ & Bit(answer); }
    bool IsEmpty() const { return bits_ == 0; }
    QList<TAnswer> InOrder() const;
    bool operator==(const TButtons&) const = default;

private:
    static unsigned Bit(TAnswer answer) { return 1u << unsigned(answer); }
    unsigned bits_ = 0;
};

QString ButtonCaption(TAnswer answer);

struct TMessage {
    bool IsBox = false;     // the system's message box rather than the program's dialog
    QString Text;
    QString Caption;
    TMessageKind Kind = TMessageKind::Information;
    TButtons Buttons;
    int DefaultButton = 0;  // index into Buttons.InOrder(): what Enter answers; -1: none (Cancel)
};

// What Enter, Escape and the close box answer.
TAnswer DefaultAnswer(const TMessage& message);
TAnswer EscapeAnswer(const TMessage& message);
TAnswer CloseAnswer(const TMessage& message);

class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    virtual TAnswer Show(const TMessage& message) = 0;
    // A question that no longer applies: if `message` (the very object being
    // shown) is still open, it closes and its Show returns `answer`.
    virtual void Withdraw(const TMessage& /*message*/, TAnswer /*answer*/) {}
};

// Answers every question with its default button, as if Enter were pressed.
class TDefaultAnswerPresenter final : public IMessagePresenter {
public:
    TAnswer Show(const TMessage& message) override;
};

// A dialog of the program's own, with its default button chosen as below.
TMessage DialogMessage(const QString& text, const QString& caption, TMessageKind kind, TButtons buttons);

// The program's own dialog. Enter takes the harmless answer (OK, else Yes, else
// Retry) and Escape the one that backs out (Cancel, else No, else OK), so that a
// user who only presses keys never deletes or replaces anything by accident.
TAnswer ShowMessageDialog(IMessagePresenter& presenter, const QString& text, const QString& caption, TMessageKind kind,
                          TButtons buttons);
// A plain message box, for the questions whose default the caller chooses.
// Escape and the close box must still give an answer the caller handles:
// Cancel if there is one, OK when it is the only button, else No (or Abort).
TAnswer ShowMessageBox(IMessagePresenter& presenter, const QString& text, const QString& caption, TMessageKind icon,
                       TButtons buttons, int defaultButton = 0);
