#include <QApplication>
#include <gst/gst.h>

#include "gui/MainWindow.h"
#include "core/FileQueries.h"
#include "gui/FormWidgets.h"
#include "gui/QtMessagePresenter.h"
#include "extract/GstSupport.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    RegisterDesignFonts();
    TQtMessagePresenter presenter;
    SetMessagePresenter(&presenter);
    SetBusyCursorHook([](bool busy) {
        if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    });

    int status = 1;
    {
        TMainWindow form;
        if (!form.Terminated()) {
            form.show();
            status = QApplication::exec();
        }
    }
    SetMessagePresenter(nullptr);
    // gst_deinit() would wait for the threads of a pipeline that never came down.
    if (!PipelineAbandoned()) gst_deinit();
    return status;
}
