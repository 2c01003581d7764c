// The Windows window: the WebView2 binding's window with this program's
// window procedure installed over the binding's own, the close handshake,
// full screen, the common open dialog and the fatal message box.
#include <windows.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>

#include "app.h"
#include "atomic.h"
#include "handoffs.h"
#include "paths.h"
#include "shell.h"
#include "shell_close.h"
#include "single.h"
#include "webview_win.h"
#include "wide.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 800;
constexpr int ICON_ID = 2;
constexpr int INDEX_WNDPROC = -4;  // GWL_WNDPROC / GWLP_WNDPROC
constexpr DWORD PICK_FLAGS = 0x1008;  // OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR
constexpr DWORD PICK_BUFFER = 260;
constexpr LONG FULLSCREEN_STYLE_MASK = static_cast<LONG>(0xFF30FFFF);  // clears WS_OVERLAPPEDWINDOW's frame bits
constexpr UINT ENTER_FLAGS = 0x0220;  // SWP_NOOWNERZORDER | SWP_FRAMECHANGED
constexpr UINT LEAVE_FLAGS = 0x0227;  // also SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER

const char* const MISSING_RUNTIME =
    "Bu uygulama Microsoft Edge WebView2 bileşenini kullanır ve bu bilgisayarda bulunamadı.\n\n"
    "Microsoft'un sitesinden \"WebView2 Runtime\" (Evergreen) kurup uygulamayı yeniden açın.";

const wchar_t* const BROWSER_ARGUMENTS =
    L"--disable-pinch --overscroll-history-navigation=0 --disable-background-networking --disable-features=Translate";

// A runtime that was found but failed: the step and its code on one line,
// shown and kept in this log of the app data folder, for whoever looks
// after the machine.
const char* const START_LOG = "hatalar.log";
// The log keeps its latest lines within this many bytes.
constexpr size_t START_LOG_KEEP = 64 * 1024;

// The web view while the window runs. Request threads and the close timer
// post through it under the lock, so runShell cannot free it meanwhile.
std::mutex viewLock;
WebView* webView = nullptr;

// Written on the UI thread before the page is loaded, only read afterwards.
WebView* uiView = nullptr;
HWND window = nullptr;
WNDPROC previousProc = nullptr;

// UI thread only.
bool fullscreen = false;
LONG savedStyle = 0;
WINDOWPLACEMENT savedPlacement{};

// Zero-terminated UTF-16, or nothing when the text holds a zero character.
std::optional<std::wstring> utf16(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return wide(text);
}

// Queues `fn` for the UI thread while the window runs; afterwards nothing.
void postToWindow(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(viewLock);
  if (webView) webView->post(std::move(fn));
}

void destroy() {
  postToWindow([] { DestroyWindow(window); });
}

// A later start handed its launch file over: the window comes to the front
// and the page opens the file by its own opening path, or takes it from the
// queue once it is ready (the window is found before its page has loaded).
bool openHandedOff(HWND h, LPARAM copyData) {
  auto launch = handOffOf(reinterpret_cast<const void*>(copyData));
  if (!launch || closing()) return false;
  if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
  SetForegroundWindow(h);
  bool now = queueHandOff(*launch);
  if (std::string script = handOffScript(*launch); now && !script.empty()) uiView->evaluate(wide(script));
  return true;
}

LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA && openHandedOff(h, lp)) return TRUE;
  if (msg == WM_CLOSE && closeRequested()) {
    uiView->evaluate(wide(closeScript(app.token)));
    startCloseTimer(destroy);
    return 0;
  }
  return CallWindowProcW(previousProc, h, msg, wp, lp);
}

// The window-long functions of the build: the pointer-sized ones in 64 bits.
void installWndProc() {
#ifdef _WIN64
  previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, INDEX_WNDPROC, reinterpret_cast<LONG_PTR>(wndProc)));
#else
  previousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongW(window, INDEX_WNDPROC, reinterpret_cast<LONG>(wndProc)));
#endif
}

LONG windowStyle() {
#ifdef _WIN64
  return static_cast<LONG>(GetWindowLongPtrW(window, GWL_STYLE));
#else
  return GetWindowLongW(window, GWL_STYLE);
#endif
}

void setWindowStyle(LONG style) {
#ifdef _WIN64
  SetWindowLongPtrW(window, GWL_STYLE, style);
#else
  SetWindowLongW(window, GWL_STYLE, style);
#endif
}

void setDpiAwareness() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return;
  using SetContext = BOOL(WINAPI*)(HANDLE);
  using SetAware = BOOL(WINAPI*)();
  if (auto f = findProc<SetContext>(user32, "SetProcessDpiAwarenessContext")) {
    f(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // per monitor, version 2
  } else if (auto g = findProc<SetAware>(user32, "SetProcessDPIAware")) {
    g();
  }
}

void enterFullscreen() {
  savedStyle = windowStyle();
  savedPlacement = {};
  savedPlacement.length = sizeof(WINDOWPLACEMENT);
  GetWindowPlacement(window, &savedPlacement);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi)) return;
  setWindowStyle(savedStyle & FULLSCREEN_STYLE_MASK);
  const RECT& m = mi.rcMonitor;
  SetWindowPos(window, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, ENTER_FLAGS);
  fullscreen = true;
}

void leaveFullscreen() {
  setWindowStyle(savedStyle);
  SetWindowPlacement(window, &savedPlacement);
  SetWindowPos(window, nullptr, 0, 0, 0, 0, LEAVE_FLAGS);
  fullscreen = false;
}

// COM for the calling thread, for as long as the object lives.
struct ComApartment {
  HRESULT r = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComApartment() {
    if (SUCCEEDED(r)) CoUninitialize();
  }
};

std::wstring environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  v.resize(GetEnvironmentVariableW(name, v.data(), n));
  return v;
}

// The folder of this program's file, for paths given relative to it.
std::string programFolder() {
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (n == 0) return {};
    if (n < file.size()) {
      file.resize(n);
      break;
    }
    file.resize(file.size() * 2);
  }
  return narrow(file.substr(0, file.find_last_of(L"\\/")));
}

// The browser's profile. Not in the roaming app data folder: school domains
// redirect that to a network share, and a browser profile there is slow and
// may be refused. WEBVIEW2_USER_DATA_FOLDER, where set, decides, as it does
// for every WebView2 program (a relative one from this program's folder).
std::wstring webviewDataFolder() {
  std::string chosen = narrow(environment(L"WEBVIEW2_USER_DATA_FOLDER"));
  if (!chosen.empty()) return wide(isAbsolutePath(chosen) ? chosen : joinPath(programFolder(), chosen));
  std::string local = narrow(environment(L"LOCALAPPDATA"));
  if (isAbsolutePath(local)) return wide(joinPath(joinPath(local, "Zenvar PDF"), "webview"));
  return wide(joinPath(app.appData, "webview"));
}

// The user's own browser switches (a school's policy may need some) come
// first; this program's follow, so that they win where both name one.
std::wstring browserArguments() {
  std::wstring own = environment(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  while (!own.empty() && iswspace(own.back())) own.pop_back();
  return own.empty() ? BROWSER_ARGUMENTS : own + L" " + BROWSER_ARGUMENTS;
}

std::string hex(HRESULT code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(code));
  return buf;
}

// What a step that failed did, in the user's words.
std::string stepText(const StartResult& r) {
  switch (r.step) {
    case StartStep::window: return "program penceresi oluşturulamadı";
    case StartStep::apartment: return "programın ana iş parçacığı tek iş parçacıklı COM kipinde (STA) değil";
    case StartStep::library: return "çalışma zamanı kitaplığı yüklenemedi: " + r.detail;
    case StartStep::entryPoint: return "çalışma zamanı kitaplığında giriş noktası yok: " + r.detail;
    case StartStep::entry: return "çalışma zamanı ortam oluşturma isteğini reddetti";
    case StartStep::environment: return "WebView2 ortamı oluşturulamadı";
    case StartStep::userData: return "web görünümünün veri klasörü kullanılamıyor: " + r.detail;
    case StartStep::controller: return "tarayıcı denetimi pencerede oluşturulamadı";
    case StartStep::view: return "tarayıcı denetiminden web görünümü alınamadı";
    case StartStep::timeout: return "çalışma zamanı 30 saniye içinde yanıt vermedi";
    default: return "bilinmeyen adım";
  }
}

// Appends `text` as one line, with the UTC time, to the start log; the
// oldest lines go once the log outgrows START_LOG_KEEP. Whether it was
// written.
bool logStartFailure(const std::string& path, const std::string& text) {
  std::string log = readStored(path).value_or("");
  char when[32] = "";
  std::time_t now = std::time(nullptr);
  if (std::tm t{}; gmtime_s(&t, &now) == 0) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &t);
  log += std::string(when) + " " + text + "\r\n";
  if (log.size() > START_LOG_KEEP) {
    size_t cut = log.find('\n', log.size() - START_LOG_KEEP);
    log.erase(0, cut == std::string::npos ? 0 : cut + 1);
  }
  size_t at = 0;
  return !writeAtomic(path, [&](char* buf, size_t cap) {
    size_t n = std::min(cap, log.size() - at);
    log.copy(buf, n, at);
    at += n;
    return Chunk{n, {}};
  });
}

// A runtime that was not found gets the message that says how to install
// one; one that was found but failed gets its step and code, also logged.
void reportStart(const StartResult& r) {
  if (r.step == StartStep::closed) return;  // the user's choice
  if (r.step == StartStep::notInstalled) return shellFatal(MISSING_RUNTIME);
  std::string text = "WebView2 başlatılamadı: " + stepText(r) + " (HRESULT " + hex(r.code) + ")";
  std::string log = joinPath(app.appData, START_LOG);
  std::string kept = logStartFailure(log, text) ? "Bu satır şu dosyaya da yazıldı: " + log
                                                : "Bu satır şu dosyaya yazılamadı: " + log;
  shellFatal("Microsoft Edge WebView2 bu bilgisayarda bulundu ama başlatılamadı.\n\n" + text + "\n\n" + kept +
             "\nBilgisayarı yeniden başlatıp uygulamayı yeniden açın; sorun sürerse bu iletiyi bilgisayarın "
             "bakımını yapan kişiye gösterin.");
}

}  // namespace

void runShell(const std::string& address) {
  setDpiAwareness();
  // Read by the runtime when it starts, and handed to it again through the
  // environment options: whether the library entry point still reads the
  // variable is not documented.
  const std::wstring arguments = browserArguments();
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", arguments.c_str());
  WebViewOptions o;
  o.userDataFolder = webviewDataFolder();
  o.title = L"Zenvar PDF";
  o.width = WIDTH;
  o.height = HEIGHT;
  o.iconId = ICON_ID;
  o.centre = true;
  o.debug = false;
  o.autofocus = true;
  o.browserArguments = arguments;
  StartResult started;
  std::unique_ptr<WebView> view = WebView::create(o, started);
  if (!view) return reportStart(started);
  window = view->window();
  uiView = view.get();
  {
    std::lock_guard<std::mutex> g(viewLock);
    webView = view.get();
  }
  installWndProc();
  markInstanceWindow(window);
  ShowWindow(window, SW_MAXIMIZE);
  view->navigate(wide(address));
  view->run();
  std::lock_guard<std::mutex> g(viewLock);
  webView = nullptr;
}

bool shellHandOff(const std::string& launch) { return handOffToRunning(app.appData, launch); }

void shellFatal(const std::string& text) {
  auto body = utf16(text);
  auto caption = utf16("Zenvar PDF");
  MessageBoxW(nullptr, body ? body->c_str() : nullptr, caption ? caption->c_str() : nullptr, MB_OK | MB_ICONERROR);
}

// Printing goes through the default PDF program: Windows has no PDF
// renderer of its own that this program could hand pages to.
Printed shellPrint(const std::string&) { return Printed::unavailable; }
Printed shellPrintInk(const InkPrint&) { return Printed::unavailable; }

std::string shellPick() {
  ComApartment com;
  wchar_t file[PICK_BUFFER] = L"";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = L"PDF belgesi (*.pdf)\0*.pdf\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = PICK_BUFFER;
  ofn.lpstrTitle = L"PDF aç";
  ofn.Flags = PICK_FLAGS;
  bool chosen = GetOpenFileNameW(&ofn) != 0;
  postToWindow([] { SetForegroundWindow(window); });
  return chosen ? narrow(file) : std::string();
}

void shellFullscreen(bool on) {
  postToWindow([on] {
    if (on == fullscreen) return;
    if (on) {
      enterFullscreen();
    } else {
      leaveFullscreen();
    }
  });
}

void shellQuit() {
  markClosing();
  destroy();
}
