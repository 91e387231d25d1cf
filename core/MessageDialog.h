#pragma once
// Every question, warning and error reaches the user through these two calls.
// They delegate to a replaceable presenter: Qt dialogs in the program,
// scripted answers in tests, plain text in a front end without a window.

#include <QString>
#include <QtGlobal>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button order is the order in which the dialog lays them out.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) { return 1u << b; }
constexpr TMsgDlgButtons Btns(std::initializer_list<TMsgDlgBtn> list)
{
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn b : list) set |= Btn(b);
    return set;
}

// Modal results, as the dialog returns them.
enum : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrHelp = 0
};

// System message box flags and answers.
enum : unsigned {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

int ModalResultOf(TMsgDlgBtn b);
QString ButtonCaption(TMsgDlgBtn b);
// Enter: OK if present, else Yes, else Retry. Escape: Cancel, else No, else OK.
// -1 when the set has none of them.
int DefaultButtonOf(TMsgDlgButtons buttons);
int CancelButtonOf(TMsgDlgButtons buttons);

// The buttons a message box shows for its flags, in order, as answers (IDOK, IDYES...),
// and the answers to Enter and Escape.
QList<int> MessageBoxAnswers(unsigned flags);
int MessageBoxDefault(unsigned flags);
int MessageBoxEscape(unsigned flags);

class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    virtual int MessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind,
                              TMsgDlgButtons buttons) = 0;
    virtual int MessageBox(const QString& text, const QString& caption, unsigned flags) = 0;
};

// The presenter stays owned by the caller; nullptr restores the fallback,
// which answers every question with its default button.
void SetMessagePresenter(IMessagePresenter* presenter);
IMessagePresenter* MessagePresenter();

int ShowMessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind, TMsgDlgButtons buttons);
int ShowMessageBox(const QString& text, const QString& caption, unsigned flags);
