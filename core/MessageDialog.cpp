#include "core/MessageDialog.h"

#include <QList>
#include <array>

namespace {

struct DefaultPresenter final : IMessagePresenter {
    int MessageDialog(const QString&, const QString&, TMsgDlgType, TMsgDlgButtons buttons) override
    {
        const int r = DefaultButtonOf(buttons);
        return r < 0 ? mrCancel : r;
    }
    int MessageBox(const QString&, const QString&, unsigned flags) override { return MessageBoxDefault(flags); }
};

DefaultPresenter fallback;
IMessagePresenter* current = &fallback;

} // namespace

int ModalResultOf(TMsgDlgBtn b)
{
    static constexpr std::array<int, 11> results{mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry,
                                                 mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrHelp};
    return results[b];
}

QString ButtonCaption(TMsgDlgBtn b)
{
    static const std::array<const char*, 11> captions{"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry",
                                                      "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help"};
    return QString::fromLatin1(captions[b]);
}

int DefaultButtonOf(TMsgDlgButtons buttons)
{
    for (TMsgDlgBtn b : {mbOK, mbYes, mbRetry})
        if (buttons & Btn(b)) return ModalResultOf(b);
    return -1;
}

int CancelButtonOf(TMsgDlgButtons buttons)
{
    for (TMsgDlgBtn b : {mbCancel, mbNo, mbOK})
        if (buttons & Btn(b)) return ModalResultOf(b);
    return -1;
}

QList<int> MessageBoxAnswers(unsigned flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int MessageBoxDefault(unsigned flags)
{
    const QList<int> answers = MessageBoxAnswers(flags);
    const qsizetype index = (flags & MB_DEFMASK) >> 8;
    return answers.value(index, answers.first());
}

int MessageBoxEscape(unsigned flags)
{
    const QList<int> answers = MessageBoxAnswers(flags);
    if (answers.contains(IDCANCEL)) return IDCANCEL;
    if (answers.size() == 1) return IDOK;
    // Yes/No and Abort/Retry/Ignore boxes cannot be cancelled; closing them answers No or Abort.
    return answers.contains(IDNO) ? IDNO : IDABORT;
}

void SetMessagePresenter(IMessagePresenter* presenter) { current = presenter ? presenter : &fallback; }
IMessagePresenter* MessagePresenter() { return current; }

int ShowMessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    return current->MessageDialog(msg, caption, kind, buttons);
}

int ShowMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    return current->MessageBox(text, caption, flags);
}
