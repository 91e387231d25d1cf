#pragma once
// The program's message dialogs and message boxes, drawn with Qt.

#include "ui/MessageDialog.h"

class QWidget;

class TQtMessagePresenter final : public IMessagePresenter {
public:
    int MessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override;
};
