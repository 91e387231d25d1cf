#include "gui/ApplicationIdle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

TIdleHandler idleHandler;
QPointer<QAbstractEventDispatcher> hookedDispatcher;
bool running = false;

// Runs on the user-interface thread, from its dispatcher.
void RunIdleHandler()
{
    if (running || !idleHandler) return;  // a handler that spins an event loop must not re-enter
    struct Guard {
        Guard() { running = true; }
        ~Guard() { running = false; }
    } guard;
    const TIdleHandler handler = idleHandler;  // it may replace itself while it runs
    handler();
}

void HookDispatcher()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (!dispatcher || dispatcher == hookedDispatcher) return;
    hookedDispatcher = dispatcher;
    // processEvents() without waiting never emits this; QEventLoop::exec() does
    // each time it is about to sleep.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &RunIdleHandler,
                     Qt::DirectConnection);
}

} // namespace

TIdleHandler ApplicationIdleHandler() { return idleHandler; }

void SetApplicationIdleHandler(TIdleHandler handler)
{
    idleHandler = std::move(handler);
    if (idleHandler) HookDispatcher();
}
