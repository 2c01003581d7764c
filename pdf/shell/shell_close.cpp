#include "shell_close.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "shell.h"

namespace {

// 0 open, 1 close requested, 2 acknowledged by the page. Shared by the UI
// thread, the close timer and the `closeack` request; only atomic access.
std::atomic<std::int32_t> closeState{0};

}  // namespace

bool closeRequested() {
  std::int32_t open = 0;
  return closeState.compare_exchange_strong(open, 1);
}

// Only an acknowledgement of a running request counts: one that comes
// before any close request (state 0) must not make the next close skip the
// page's hook, which saves what the teacher wrote.
void shellCloseAck() {
  std::int32_t requested = 1;
  closeState.compare_exchange_strong(requested, 2);
}

std::string closeScript(const std::string& token) {
  return "window.zvClose ? window.zvClose() : fetch('/api/quit?k=" + token + "',{method:'POST'})";
}

void startCloseTimer(std::function<void()> destroy) {
  std::thread([destroy = std::move(destroy)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(CLOSE_UNANSWERED_MS));
    if (closeState.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(CLOSE_ACKNOWLEDGED_MS));
    destroy();
  }).detach();
}
