// The close handshake shared by every window layer: the close state, the
// script that asks the page to save, and the timer that ends the window
// when the page does not finish in time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Wait after a close request before the window goes when the page has not
// acknowledged it, and the further wait after an acknowledgement.
constexpr int CLOSE_UNANSWERED_MS = 2000;
constexpr int CLOSE_ACKNOWLEDGED_MS = 90000;

// A close request from the window: true for the first one (state 0 → 1),
// which the window holds back; false when the window must close at once
// (a request is already running or the page has acknowledged).
bool closeRequested();

// True once the window has begun to close: by a close request or by the
// page's quit. A window that is closing takes no launch file from a later
// start, which would otherwise be opened and lost with it; that start runs
// on its own.
bool closing();

// The window goes without the close handshake: the page's quit, the end of
// the window's loop.
void markClosing();

// The script the window evaluates in the page on the first close request:
// the page's close hook, or a direct `quit` when the hook is missing.
std::string closeScript(const std::string& token);

// When the window goes, in milliseconds after the close request, for the
// close state `state` and the latest acknowledgement `lastAckMs` (also
// counted from the request). A page that never answers has the short wait;
// one that answers has the long wait after the short one, and every later
// acknowledgement (a page that waits for the user, still answering) starts
// the long wait again from itself.
int64_t closeDeadlineMs(int32_t state, int64_t lastAckMs, int unansweredMs = CLOSE_UNANSWERED_MS,
                        int acknowledgedMs = CLOSE_ACKNOWLEDGED_MS);

// Starts the close timer on a thread of its own; `destroy` is called once,
// when closeDeadlineMs says. `destroy` must only post to the UI thread. The
// waits are parameters so that tests can shorten them.
void startCloseTimer(std::function<void()> destroy, int unansweredMs = CLOSE_UNANSWERED_MS,
                     int acknowledgedMs = CLOSE_ACKNOWLEDGED_MS);
