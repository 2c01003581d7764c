// The WebView2 binding over the runtime's COM interfaces (webview2_abi.h).
// No loader library: the runtime is found in the registry
// (webview_find_win.h) and its own library's entry point is called. Where
// none is found or the runtime fails, create() gives nothing and says at
// which step and with which code, for the caller's message.
#include "webview_win.h"

#include <objbase.h>

#include <atomic>
#include <cstring>

#include "webview2_abi.h"
#include "webview_find_win.h"
#include "wide.h"

using namespace webview2;

namespace {

constexpr UINT WM_RUN_POSTED = WM_APP + 1;
const wchar_t* const WINDOW_CLASS = L"ZenvarPdfWindow";

#if defined(__x86_64__) || defined(_M_X64)
const char* const ARCH = "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
const char* const ARCH = "arm64";
#else
const char* const ARCH = "x86";
#endif

// How long the runtime may take to make its environment and control; a
// first start on a slow machine takes a few seconds.
constexpr DWORD START_TIMEOUT_MS = 30000;

// The browser version this program's interfaces were checked against,
// told to the runtime as the oldest it must behave as.
const wchar_t* const TARGET_VERSION = L"99.0.1150.38";

// A reference to a runtime object, released when it goes.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  ~Ref() { reset(nullptr); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Takes over one reference that the caller already holds.
  void adopt(T* q) {
    reset(nullptr);
    p = q;
  }
  // Takes a reference of its own.
  void reset(T* q) {
    if (q) q->vtbl->unknown.AddRef(q);
    if (p) p->vtbl->unknown.Release(p);
    p = q;
  }
  explicit operator bool() const { return p != nullptr; }
};

// The reference count and interface answer of this program's own objects:
// each answers IUnknown and its own interface only.
template <class Self>
struct Counted {
  using Base = typename Self::Base;
  static HRESULT STDMETHODCALLTYPE query(Base* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, kIidUnknown) || IsEqualGUID(iid, Self::kIid)) {
      *out = self;
      addRef(self);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE addRef(Base* self) { return ++static_cast<Self*>(self)->refs; }
  static ULONG STDMETHODCALLTYPE release(Base* self) {
    ULONG n = --static_cast<Self*>(self)->refs;
    if (n == 0) delete static_cast<Self*>(self);
    return n;
  }
  static constexpr UnknownSlots<Base> unknown = {query, addRef, release};
};

// A completion handler that runs `then` with the runtime's answer. A late
// answer, after its caller has stopped waiting, finds `then` empty.
template <class Result, const GUID& Iid>
struct Completion final : Handler<Result> {
  using Base = Handler<Result>;
  static constexpr const GUID& kIid = Iid;
  std::atomic<ULONG> refs{1};
  std::function<void(HRESULT, Result)> then;

  explicit Completion(std::function<void(HRESULT, Result)> f) : Base{&table}, then(std::move(f)) {}
  static HRESULT STDMETHODCALLTYPE invoke(Base* self, HRESULT r, Result value) {
    auto* c = static_cast<Completion*>(self);
    if (c->then) c->then(r, value);
    return S_OK;
  }
  static inline const typename Base::Vtbl table = {Counted<Completion>::unknown, invoke};
};
using OnEnvironment = Completion<Environment*, kIidEnvironmentDone>;
using OnController = Completion<Controller*, kIidControllerDone>;
using OnScript = Completion<LPCWSTR, kIidScriptDone>;

// A copy for the runtime to free with CoTaskMemFree.
HRESULT handOut(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// The environment options that the runtime reads while it starts.
struct Options final : EnvironmentOptions {
  using Base = EnvironmentOptions;
  static constexpr const GUID& kIid = kIidEnvironmentOptions;
  std::atomic<ULONG> refs{1};
  std::wstring arguments, language, target = TARGET_VERSION;
  BOOL singleSignOn = FALSE;

  explicit Options(std::wstring args) : Base{&table}, arguments(std::move(args)) {}
  static Options* of(Base* b) { return static_cast<Options*>(b); }
  static HRESULT STDMETHODCALLTYPE getArguments(Base* b, LPWSTR* out) { return handOut(of(b)->arguments, out); }
  static HRESULT STDMETHODCALLTYPE putArguments(Base* b, LPCWSTR v) { return put(of(b)->arguments, v); }
  static HRESULT STDMETHODCALLTYPE getLanguage(Base* b, LPWSTR* out) { return handOut(of(b)->language, out); }
  static HRESULT STDMETHODCALLTYPE putLanguage(Base* b, LPCWSTR v) { return put(of(b)->language, v); }
  static HRESULT STDMETHODCALLTYPE getTarget(Base* b, LPWSTR* out) { return handOut(of(b)->target, out); }
  static HRESULT STDMETHODCALLTYPE putTarget(Base* b, LPCWSTR v) { return put(of(b)->target, v); }
  static HRESULT STDMETHODCALLTYPE getSingleSignOn(Base* b, BOOL* out) {
    if (!out) return E_POINTER;
    *out = of(b)->singleSignOn;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE putSingleSignOn(Base* b, BOOL v) {
    of(b)->singleSignOn = v;
    return S_OK;
  }
  static HRESULT put(std::wstring& field, LPCWSTR v) {
    field = v ? v : L"";
    return S_OK;
  }
  static inline const Base::Vtbl table = {Counted<Options>::unknown, getArguments, putArguments, getLanguage,
                                          putLanguage, getTarget, putTarget, getSingleSignOn, putSingleSignOn};
};

// The entry point of the best runtime whose library loads; the library
// stays loaded for the whole run.
struct LoadedRuntime {
  CreateEnvironmentInternal create = nullptr;
  RuntimeKind kind = RuntimeKind::installed;
};

// A runtime that is listed but does not load is reported by the first
// one's failure: the best one is what the user would expect to run.
LoadedRuntime loadRuntime(StartResult& result) {
  auto runtimes = machineRuntimes(ARCH);
  if (runtimes.empty()) {
    result = {StartStep::notInstalled, S_OK, {}};
    return {};
  }
  bool first = true;
  for (const auto& r : runtimes) {
    // The runtime's own libraries lie beside its entry library.
    HMODULE lib = LoadLibraryExW(wide(r.dll).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (lib) {
      if (auto create = findProc<CreateEnvironmentInternal>(lib, kEntryPoint)) return {create, r.kind};
      if (first) result = {StartStep::entryPoint, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), r.dll};
      FreeLibrary(lib);
    } else if (first) {
      result = {StartStep::library, HRESULT_FROM_WIN32(GetLastError()), r.dll};
    }
    first = false;
  }
  return {};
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

// Pumps messages until `done` is set, the window is gone or `ms` have
// passed: the runtime answers its asynchronous calls through this thread's
// message loop, and one that never answers must not leave the program
// running without a window.
void pumpUntil(const bool& done, HWND hwnd, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  MSG msg;
  while (!done && IsWindow(hwnd)) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    if (MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
        WAIT_TIMEOUT)
      return;
    while (!done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void applySettings(View* view, const WebViewOptions& o) {
  Settings* s = nullptr;
  if (FAILED(view->vtbl->get_Settings(view, &s)) || !s) return;
  s->vtbl->put_AreDefaultContextMenusEnabled(s, o.debug);
  s->vtbl->put_AreDevToolsEnabled(s, o.debug);
  s->vtbl->unknown.Release(s);
}

}  // namespace

struct WebViewControl {
  Ref<Controller> controller;
  Ref<View> view;
  ~WebViewControl() {
    if (controller) controller.p->vtbl->Close(controller.p);
  }
};

namespace {

// The step a failing code stops at: a wrong apartment and a refused
// user-data folder are told as such wherever the runtime reports them.
StartStep failedAt(StartStep step, HRESULT code) {
  if (code == RPC_E_CHANGED_MODE) return StartStep::apartment;
  if (code == E_ACCESSDENIED && (step == StartStep::entry || step == StartStep::environment))
    return StartStep::userData;
  return step;
}

// The environment, then the controller in `hwnd`; empty on any failure,
// with the step and its code in `result`.
std::unique_ptr<WebViewControl> startControl(const LoadedRuntime& runtime, HWND hwnd, const WebViewOptions& o,
                                             StartResult& result) {
  auto out = std::make_unique<WebViewControl>();
  bool done = false;
  auto fail = [&](StartStep step, HRESULT code) {
    result = {failedAt(step, code), code, {}};
    if (result.step == StartStep::userData) result.detail = narrow(o.userDataFolder);
    done = true;
  };
  auto* onController = new OnController([&](HRESULT r, Controller* c) {
    if (FAILED(r) || !c) return fail(StartStep::controller, FAILED(r) ? r : E_POINTER);
    out->controller.reset(c);
    View* view = nullptr;
    HRESULT got = c->vtbl->get_CoreWebView2(c, &view);
    if (FAILED(got) || !view) return fail(StartStep::view, FAILED(got) ? got : E_POINTER);
    out->view.adopt(view);
    done = true;
  });
  auto* onEnvironment = new OnEnvironment([&](HRESULT r, Environment* env) {
    if (FAILED(r) || !env) return fail(StartStep::environment, FAILED(r) ? r : E_POINTER);
    HRESULT made = env->vtbl->CreateCoreWebView2Controller(env, hwnd, onController);
    if (FAILED(made)) fail(StartStep::controller, made);
  });
  auto* options = new Options(o.browserArguments);
  HRESULT entered = runtime.create(TRUE, static_cast<int>(runtime.kind), o.userDataFolder.c_str(), options,
                                   onEnvironment);
  if (FAILED(entered)) fail(StartStep::entry, entered);
  pumpUntil(done, hwnd, START_TIMEOUT_MS);
  if (!done) result = {StartStep::timeout, HRESULT_FROM_WIN32(ERROR_TIMEOUT), {}};
  onEnvironment->then = nullptr;
  onController->then = nullptr;
  Counted<Options>::release(options);
  onEnvironment->vtbl->unknown.Release(onEnvironment);
  onController->vtbl->unknown.Release(onController);
  if (!out->view) return nullptr;
  applySettings(out->view.p, o);
  return out;
}

}  // namespace

std::unique_ptr<WebView> WebView::create(const WebViewOptions& o, StartResult& result) {
  result = {};
  // The runtime's objects live in the calling thread's single-threaded
  // apartment; a thread that something already put into the
  // multithreaded one cannot host them.
  if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == RPC_E_CHANGED_MODE) {
    result = {StartStep::apartment, RPC_E_CHANGED_MODE, {}};
    return nullptr;
  }
  LoadedRuntime runtime = loadRuntime(result);
  if (!runtime.create) return nullptr;
  std::unique_ptr<WebView> w(new WebView);
  w->autofocus = o.autofocus;
  w->hwnd = makeWindow(o, w.get(), windowProc);
  if (!w->hwnd) {
    result = {StartStep::window, HRESULT_FROM_WIN32(GetLastError()), {}};
    return nullptr;
  }
  w->control = startControl(runtime, w->hwnd, o, result);
  if (!w->control) {
    if (!IsWindow(w->hwnd)) result = {StartStep::closed, S_OK, {}};
    return nullptr;
  }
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
  if (control) control->view.p->vtbl->Navigate(control->view.p, url.c_str());
}

void WebView::evaluate(const std::wstring& script) {
  if (!control) return;
  auto* done = new OnScript(nullptr);
  control->view.p->vtbl->ExecuteScript(control->view.p, script.c_str(), done);
  done->vtbl->unknown.Release(done);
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
  if (control && GetClientRect(hwnd, &r)) control->controller.p->vtbl->put_Bounds(control->controller.p, r);
}

LRESULT CALLBACK WebView::windowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebView*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  Controller* c = self && self->control ? self->control->controller.p : nullptr;
  switch (msg) {
    case WM_SIZE:
      if (self) self->fitControl();
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (c) c->vtbl->NotifyParentWindowPositionChanged(c);
      break;
    case WM_ACTIVATE:
      if (c && self->autofocus && LOWORD(wp) != WA_INACTIVE) c->vtbl->MoveFocus(c, kMoveFocusProgrammatic);
      break;
    case WM_RUN_POSTED:
      if (self) self->runPosted();
      return 0;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      // Not when the binding itself destroys a window that never ran (a
      // failed start): the quit would end the fatal message box at once.
      if (self) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}
