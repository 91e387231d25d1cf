#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <csignal>
#include <cstdlib>
#include <utility>
#include <gst/gst.h>

#include "gui/MainWindow.h"
#include "gui/ProgramStart.h"
#include "gui/WindowConverter.h"
#include "conversion/LeftoverSweep.h"
#include "core/FileQueries.h"
#include "core/TempFileJournal.h"
#include "gui/StopSignals.h"
#include "settings/SettingsStore.h"
#include "gui/FormWidgets.h"
#include "gui/QtMessagePresenter.h"
#include "gui/SingleInstance.h"
#include "gui/Translations.h"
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

// Qt ends the program with exit() from inside its event handling when the
// display connection is lost: no event loop runs any more, so the batch cannot
// stop as "&Stop" does. Its encoders (each leads a process group) end here; the
// WAV and the partial MP3 stay noted in this run's journal, whose file exit()
// leaves in place, and the next start removes them.
TMainWindow* windowAtExit = nullptr;

void EndEncodersAtExit()
{
    if (TMainWindow* form = std::exchange(windowAtExit, nullptr); form && form->Converter)
        for (const qint64 pid : form->Converter->Driver.EncoderProcessIds()) {
            ::kill(-pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGKILL);
        }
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
    const TTranslations translations;
    QGuiApplication::setDesktopFileName(DesktopId);
    QApplication::setWindowIcon(ProgramIcon());
    parser.process(app);
    TSingleInstance instance;
    if (instance.Start(parser.positionalArguments()) == TSingleInstance::TStart::HandedOver) return 0;
    // A stop signal before the window is up ends the program before it shows.
    int stopSignal = 0;
    TMainWindow* window = nullptr;
    TStopSignals stopSignals;
    QObject::connect(&stopSignals, &TStopSignals::Received, [&](int signo) {
        stopSignal = signo;
        if (window) window->StopAndQuit(128 + signo);
    });
    // What killed runs left goes first; this run notes its own files from here on.
    RemoveLeftoversOfEndedRuns(JournalFolder());
    const TTempFileJournal journal(JournalFolder());
    RegisterDesignFonts();
    TQtMessagePresenter presenter;
    TSettings settings;

    int status = 1;
    // Without its message table the program ends, its window never shown.
    if (StartProgram(settings, presenter) && !stopSignal) {
        TMainWindow form(settings, presenter);
        window = windowAtExit = &form;
        std::atexit(EndEncodersAtExit);
        form.show();
        form.AddStartFiles(parser.positionalArguments());
        // Files of a later start come in as if dropped, each on a turn of its own.
        QObject::connect(&instance, &TSingleInstance::OpenRequested, &form, &TMainWindow::AddDropped, Qt::QueuedConnection);
        QObject::connect(&instance, &TSingleInstance::ActivateRequested, &form, [&form] {
            form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
            form.show();
            form.raise();
            form.activateWindow();
        }, Qt::QueuedConnection);
        status = QApplication::exec();
        instance.Release();
        window = windowAtExit = nullptr;
    }
    if (stopSignal) status = 128 + stopSignal;
    // gst_deinit() would wait for the threads of a pipeline that never came down.
    if (!PipelineAbandoned()) gst_deinit();
    return status;
}
