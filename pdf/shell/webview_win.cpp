// The WebView2 binding over the runtime's COM interfaces. The runtime is
// reached through its loader library, WebView2Loader.dll, beside the
// program; where none is found or the runtime does not answer, create()
// gives nothing and the caller shows its fatal message.
//
// Only the interface slots this binding calls are named below; the others
// are placeholders that keep every named slot at its place in the table.
#include "webview_win.h"

#include <objbase.h>

#include <atomic>

namespace {

constexpr UINT WM_RUN_POSTED = WM_APP + 1;
const wchar_t* const WINDOW_CLASS = L"ZenvarPdfWindow";

#define ZV_SLOT(n) virtual void STDMETHODCALLTYPE unused##n() = 0

struct Settings : IUnknown {
  ZV_SLOT(0); ZV_SLOT(1); ZV_SLOT(2); ZV_SLOT(3);  // script, web messages
  ZV_SLOT(4); ZV_SLOT(5); ZV_SLOT(6); ZV_SLOT(7);  // script dialogs, status bar
  ZV_SLOT(8);
  virtual HRESULT STDMETHODCALLTYPE putAreDevToolsEnabled(BOOL on) = 0;
  ZV_SLOT(10);
  virtual HRESULT STDMETHODCALLTYPE putAreDefaultContextMenusEnabled(BOOL on) = 0;
};

struct Control : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getSettings(Settings** out) = 0;
  ZV_SLOT(1);
  virtual HRESULT STDMETHODCALLTYPE navigate(LPCWSTR uri) = 0;
  ZV_SLOT(3);
  // Slots 4 to 25: event registrations and document-created scripts.
  ZV_SLOT(4); ZV_SLOT(5); ZV_SLOT(6); ZV_SLOT(7); ZV_SLOT(8); ZV_SLOT(9); ZV_SLOT(10);
  ZV_SLOT(11); ZV_SLOT(12); ZV_SLOT(13); ZV_SLOT(14); ZV_SLOT(15); ZV_SLOT(16); ZV_SLOT(17);
  ZV_SLOT(18); ZV_SLOT(19); ZV_SLOT(20); ZV_SLOT(21); ZV_SLOT(22); ZV_SLOT(23); ZV_SLOT(24);
  ZV_SLOT(25);
  virtual HRESULT STDMETHODCALLTYPE executeScript(LPCWSTR script, IUnknown* done) = 0;
};

struct Controller : IUnknown {
  ZV_SLOT(0); ZV_SLOT(1); ZV_SLOT(2);  // visibility, bounds read
  virtual HRESULT STDMETHODCALLTYPE putBounds(RECT bounds) = 0;
  ZV_SLOT(4); ZV_SLOT(5); ZV_SLOT(6); ZV_SLOT(7); ZV_SLOT(8);  // zoom
  virtual HRESULT STDMETHODCALLTYPE moveFocus(int reason) = 0;
  ZV_SLOT(10); ZV_SLOT(11); ZV_SLOT(12); ZV_SLOT(13); ZV_SLOT(14); ZV_SLOT(15);  // focus events
  ZV_SLOT(16); ZV_SLOT(17); ZV_SLOT(18); ZV_SLOT(19);  // accelerator keys, parent window
  virtual HRESULT STDMETHODCALLTYPE notifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE close() = 0;
  virtual HRESULT STDMETHODCALLTYPE getControl(Control** out) = 0;
};

struct Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE createController(HWND parent, IUnknown* done) = 0;
};

#undef ZV_SLOT

constexpr int FOCUS_PROGRAMMATIC = 0;

// A COM pointer that releases what it holds.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  ~Com() { reset(nullptr); }
  // Takes over one reference that the caller already holds.
  void adopt(T* q) {
    reset(nullptr);
    p = q;
  }
  void reset(T* q) {
    if (q) q->AddRef();
    if (p) p->Release();
    p = q;
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A completion handler: one Invoke taking the outcome and a result. The
// runtime only asks it for its own interface, so any interface query is
// answered with the handler itself.
// Invoke must be the first slot after IUnknown's three, so the class has no
// virtual destructor (final: nothing derives from it).
template <class Result>
struct Completion final : IUnknown {
  std::atomic<ULONG> refs{1};
  std::function<void(HRESULT, Result)> then;
  explicit Completion(std::function<void(HRESULT, Result)> f) : then(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Result value) {
    if (then) then(result, value);
    return S_OK;
  }
};

using EnvironmentDone = Completion<Environment*>;
using ControllerDone = Completion<Controller*>;
using ScriptDone = Completion<LPCWSTR>;

}  // namespace

struct WebViewControl {
  Com<Controller> controller;
  Com<Control> control;
  ~WebViewControl() {
    if (controller) controller->close();
  }
};

namespace {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                   IUnknown* options, IUnknown* done);

// The loader library beside the program; kept loaded for the whole run.
CreateEnvironment findLoader() {
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring dir(exe, n);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  HMODULE loader = LoadLibraryW((dir + L"WebView2Loader.dll").c_str());
  if (!loader) return nullptr;
  return findProc<CreateEnvironment>(loader, "CreateCoreWebView2EnvironmentWithOptions");
}

HWND makeWindow(const WebViewOptions& o, void* owner, WNDPROC proc) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WINDOW_CLASS;
  wc.hIcon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(o.iconId), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(o.iconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  RegisterClassExW(&wc);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (o.centre) {
    x = (GetSystemMetrics(SM_CXSCREEN) - o.width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - o.height) / 2;
  }
  return CreateWindowExW(0, WINDOW_CLASS, o.title.c_str(), WS_OVERLAPPEDWINDOW, x, y, o.width, o.height,
                         nullptr, nullptr, inst, owner);
}

// Pumps messages until `done` is set or the window is gone: the runtime
// answers its asynchronous calls through the message loop.
bool pumpUntil(const bool& done, HWND hwnd) {
  MSG msg;
  while (!done && IsWindow(hwnd)) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return done;
}

// The environment, then the controller in `hwnd`; empty on any failure.
std::unique_ptr<WebViewControl> startControl(CreateEnvironment create, HWND hwnd, const WebViewOptions& o) {
  auto out = std::make_unique<WebViewControl>();
  bool done = false, ok = false;
  auto onController = new ControllerDone([&](HRESULT r, Controller* c) {
    if (SUCCEEDED(r) && c) {
      out->controller.reset(c);
      Control* view = nullptr;
      if (SUCCEEDED(c->getControl(&view)) && view) {
        out->control.adopt(view);
        ok = true;
      }
    }
    done = true;
  });
  auto onEnvironment = new EnvironmentDone([&](HRESULT r, Environment* env) {
    if (FAILED(r) || !env || FAILED(env->createController(hwnd, onController))) done = true;
  });
  if (FAILED(create(nullptr, o.userDataFolder.c_str(), nullptr, onEnvironment))) done = true;
  pumpUntil(done, hwnd);
  // A late answer (the window went first) must not reach this frame.
  onEnvironment->then = nullptr;
  onController->then = nullptr;
  onEnvironment->Release();
  onController->Release();
  if (!ok) return nullptr;
  Settings* s = nullptr;
  if (SUCCEEDED(out->control->getSettings(&s)) && s) {
    s->putAreDefaultContextMenusEnabled(o.debug);
    s->putAreDevToolsEnabled(o.debug);
    s->Release();
  }
  return out;
}

}  // namespace

std::unique_ptr<WebView> WebView::create(const WebViewOptions& o) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CreateEnvironment createEnvironment = findLoader();
  if (!createEnvironment) return nullptr;
  std::unique_ptr<WebView> w(new WebView);
  w->autofocus = o.autofocus;
  w->hwnd = makeWindow(o, w.get(), windowProc);
  if (!w->hwnd) return nullptr;
  w->control = startControl(createEnvironment, w->hwnd, o);
  if (!w->control) return nullptr;
  w->fitControl();
  return w;
}

WebView::~WebView() {
  control.reset();
  if (hwnd && IsWindow(hwnd)) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}

void WebView::navigate(const std::wstring& url) {
  if (control) control->control->navigate(url.c_str());
}

void WebView::evaluate(const std::wstring& script) {
  if (!control) return;
  auto done = new ScriptDone(nullptr);
  control->control->executeScript(script.c_str(), done);
  done->Release();
}

void WebView::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(queueLock);
    queue.push_back(std::move(fn));
  }
  PostMessageW(hwnd, WM_RUN_POSTED, 0, 0);
}

void WebView::runPosted() {
  std::vector<std::function<void()>> now;
  {
    std::lock_guard<std::mutex> g(queueLock);
    now.swap(queue);
  }
  for (auto& fn : now) fn();
}

void WebView::run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WebView::fitControl() {
  RECT r;
  if (control && GetClientRect(hwnd, &r)) control->controller->putBounds(r);
}

LRESULT CALLBACK WebView::windowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebView*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  switch (msg) {
    case WM_SIZE:
      if (self) self->fitControl();
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (self && self->control) self->control->controller->notifyParentWindowPositionChanged();
      break;
    case WM_ACTIVATE:
      if (self && self->control && self->autofocus && LOWORD(wp) != WA_INACTIVE)
        self->control->controller->moveFocus(FOCUS_PROGRAMMATIC);
      break;
    case WM_RUN_POSTED:
      if (self) self->runPosted();
      return 0;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}
