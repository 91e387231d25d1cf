#pragma once
// The main window as the program starts it: what main readies first
// (StartProgram), then the window over the same settings and presenter.

#include "gui/MainWindow.h"
#include "gui/ProgramStart.h"

// A base of its own so that start-up runs before the window is built.
struct TProgramStarted {
    TProgramStarted(TSettings& settings, IMessagePresenter& presenter) : Started(StartProgram(settings, presenter)) {}
    // False when start-up ended the program (no message table): main would not have built the window.
    const bool Started;
};

class TStartedWindow : public TProgramStarted, public TMainWindow {
public:
    TStartedWindow(TSettings& settings, IMessagePresenter& presenter)
        : TProgramStarted(settings, presenter), TMainWindow(settings, presenter)
    {
    }
};
