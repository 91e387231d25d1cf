#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <gst/gst.h>

#include "gui/MainWindow.h"
#include "core/FileQueries.h"
#include "gui/FormWidgets.h"
#include "gui/QtMessagePresenter.h"
#include "extract/GstSupport.h"

namespace {

// The name of the desktop entry, which docks and task bars group the window under.
const QString DesktopId = QStringLiteral("org.quillmere.Quillmere");

void DescribeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Turns the sound track of video and audio files into MP3 files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Sources to put in the list."),
                                 QStringLiteral("[FILE...]"));
}

// Options that only print something need no display, and a window's application
// cannot start without one.
bool OnlyPrints(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") break;
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (arg == option) return true;
    }
    return false;
}

// The icon travels inside the program, so a portable copy shows it too; drawn
// here at the sizes window managers ask for, without an SVG plugin.
QIcon ProgramIcon()
{
    QSvgRenderer svg(QStringLiteral(":/icons/%1.svg").arg(DesktopId));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillmere"));
    // No display name: the platform would append it to every title, and a
    // message box's title is its caption alone.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1"));
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    if (OnlyPrints(argc, argv)) {
        QCoreApplication app(argc, argv);
        parser.process(app);  // prints, and ends the program
        return 0;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(DesktopId);
    QApplication::setWindowIcon(ProgramIcon());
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
