// The serve layer: no window. The page address goes to standard output as
// the first line; a browser (or a test) opens it. The run ends on `quit`
// or on SIGINT/SIGTERM (Ctrl+C / Ctrl+Break / console close on Windows).
// The close state and opening with the default program are shared with the
// window layers (shell_close.cpp, shell_open.cpp).
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

std::mutex quitLock;
std::condition_variable quitSignal;
bool quitting = false;

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD) {
  std::fflush(stdout);
  ExitProcess(0);
}
#else
void onSignal(int) { _exit(0); }
#endif

}  // namespace

void runShell(const std::string& address) {
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
#endif
  std::fputs((address + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::unique_lock<std::mutex> g(quitLock);
  quitSignal.wait(g, [] { return quitting; });
}

void shellFatal(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Every serve program runs on its own: tests start many over one folder.
bool shellHandOff(const std::string&) { return false; }

std::string shellPick() { return {}; }

// The page's copy goes to the default PDF program instead.
Printed shellPrint(const std::string&) { return Printed::unavailable; }
Printed shellPrintInk(const InkPrint&) { return Printed::unavailable; }

void shellFullscreen(bool) {}

void shellQuit() {
  std::lock_guard<std::mutex> g(quitLock);
  quitting = true;
  quitSignal.notify_all();
}
