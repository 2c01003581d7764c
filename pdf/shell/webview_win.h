// The WebView2 binding of the Windows window: makes the top-level window,
// hosts the browser control in it, and runs the message loop. Only what
// the window needs: create, window handle, navigate, evaluate, post to the
// UI thread, run, destroy (the destructor).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A function of a loaded library as its own type; null when it is missing.
template <class F>
F findProc(HMODULE module, const char* name) {
  // Through void(*)(): the one function type any other converts to cleanly.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct WebViewOptions {
  std::wstring userDataFolder;
  std::wstring title;
  int width = 0;   // outer window size in pixels
  int height = 0;
  int iconId = 0;  // icon group resource of the program
  bool centre = false;
  bool debug = false;      // default context menus and developer tools
  bool autofocus = false;  // keyboard focus to the control on activation
  // Command-line switches for the browser, handed to the runtime through
  // the environment options.
  std::wstring browserArguments;
};

// Where starting the web view stopped. `notInstalled` and `closed` are no
// failure of a runtime: none was found, or the user closed the window while
// it started; every other step is a runtime that was found but failed.
enum class StartStep {
  started,
  notInstalled,
  closed,
  window,       // the program's own window could not be made
  apartment,    // the UI thread is not in a single-threaded COM apartment
  library,      // the runtime's library did not load
  entryPoint,   // the library has no entry point
  entry,        // the entry point refused to start the environment
  environment,  // the environment failed
  userData,     // the runtime refused the user-data folder
  controller,   // the control could not be made in the window
  view,         // the control gave no web view
  timeout,      // no answer in time
};

struct StartResult {
  StartStep step = StartStep::started;
  HRESULT code = S_OK;
  std::string detail;  // UTF-8: the library or the folder the step concerns
};

struct WebViewControl;  // the runtime's controller and control, held inside

class WebView {
 public:
  // The window and the control, or nothing when the control cannot be
  // created (no WebView2 runtime, or it fails to start) or the window was
  // closed while it was being made; `result` tells which step stopped and
  // with which code. UI thread.
  static std::unique_ptr<WebView> create(const WebViewOptions& options, StartResult& result);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  HWND window() const { return hwnd; }
  void navigate(const std::wstring& url);
  // Runs `script` in the page; the result is not waited for.
  void evaluate(const std::wstring& script);
  // Queues `fn` for the UI thread and returns at once; queued functions run
  // in posting order. Any thread.
  void post(std::function<void()> fn);
  // The message loop, until the window is destroyed.
  void run();

 private:
  WebView() = default;
  static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
  void runPosted();
  void fitControl();

  HWND hwnd = nullptr;
  bool autofocus = false;
  std::unique_ptr<WebViewControl> control;
  std::mutex queueLock;
  std::vector<std::function<void()>> queue;
};
