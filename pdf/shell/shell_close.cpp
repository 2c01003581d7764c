#include "shell_close.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "shell.h"

namespace {

using Clock = std::chrono::steady_clock;

// 0 open, 1 close requested, 2 acknowledged by the page. Shared by the UI
// thread, the close timer and the `closeack` request; only atomic access.
std::atomic<std::int32_t> closeState{0};

// Set when the window goes without a close request (markClosing).
std::atomic<bool> quitting{false};

// The time of the latest acknowledgement of a running close request, in
// milliseconds of the monotonic clock; read by the close timer.
std::atomic<std::int64_t> lastAckAt{0};

std::int64_t clockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

bool closeRequested() {
  std::int32_t open = 0;
  return closeState.compare_exchange_strong(open, 1);
}

bool closing() { return quitting.load() || closeState.load() != 0; }

void markClosing() { quitting.store(true); }

// Only an acknowledgement of a running request counts: one that comes
// before any close request (state 0) must not make the next close skip the
// page's hook, which saves what the teacher wrote. Repeated ones (state 2)
// tell the timer that the page still answers; the time of one made before
// any request is older than the request and so moves nothing.
void shellCloseAck() {
  lastAckAt.store(clockMs());
  std::int32_t requested = 1;
  closeState.compare_exchange_strong(requested, 2);
}

std::string closeScript(const std::string& token) {
  return "window.zvClose ? window.zvClose() : fetch('/api/quit?k=" + token + "',{method:'POST'})";
}

int64_t closeDeadlineMs(int32_t state, int64_t lastAckMs, int unansweredMs, int acknowledgedMs) {
  if (state != 2) return unansweredMs;
  return std::max<int64_t>(int64_t{unansweredMs} + acknowledgedMs, lastAckMs + acknowledgedMs);
}

void startCloseTimer(std::function<void()> destroy, int unansweredMs, int acknowledgedMs) {
  const std::int64_t start = clockMs();
  std::thread([destroy = std::move(destroy), start, unansweredMs, acknowledgedMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(unansweredMs));
    // The state read after the short wait decides between the two rules;
    // after that only newer acknowledgements move the deadline.
    const std::int32_t state = closeState.load();
    for (;;) {
      std::int64_t due = state == 2 ? closeDeadlineMs(state, lastAckAt.load() - start, unansweredMs, acknowledgedMs)
                                    : unansweredMs;
      std::int64_t left = due - (clockMs() - start);
      if (left <= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
    destroy();
  }).detach();
}
