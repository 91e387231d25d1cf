#pragma once
// The application's idle event: the handler runs each time the user-interface
// thread's event loop has handled what was queued and is about to wait for more,
// so once after each burst of input rather than continuously.

#include <functional>

using TIdleHandler = std::function<void()>;

// The handler now installed; empty when there is none.
TIdleHandler ApplicationIdleHandler();

// Replaces the handler (an empty one switches the event off). There is one slot:
// whoever installs a handler keeps the previous one, calls it from its own and
// puts it back when done.
void SetApplicationIdleHandler(TIdleHandler handler);
