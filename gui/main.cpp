#include <QApplication>
#include <QCommandLineParser>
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
    // No display name: the platform would append it to every title, and a
    // message box's title is its caption alone.
    QApplication::setApplicationVersion(QStringLiteral("1.1"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Turns the sound track of video and audio files into MP3 files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Sources to put in the list."),
                                 QStringLiteral("[FILE...]"));
    parser.process(app);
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
            form.AddStartFiles(parser.positionalArguments());
            status = QApplication::exec();
        }
    }
    SetMessagePresenter(nullptr);
    // gst_deinit() would wait for the threads of a pipeline that never came down.
    if (!PipelineAbandoned()) gst_deinit();
    return status;
}
