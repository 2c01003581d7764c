/* A stand-in WebView2 runtime for the Windows window tests under Wine, which
 * has no runtime of its own. Installed into a Wine prefix as an installed
 * runtime is (registry value and versioned folder), it is found and loaded
 * by the program's own lookup and answers through the runtime's entry point
 * with environment, controller, web view and settings objects laid out in
 * the runtime's slot order. No page is shown: the tests fetch the address
 * the program navigates to themselves.
 *
 * Every call is logged, one JSON object a line, to the file named by
 * ZV_STANDIN_LOG: {"call":"Controller.put_Bounds","slot":6,...}. A slot the
 * program has no business calling is logged as "unexpected" and ends the
 * process with exit code 3 (its arguments are unknown, so it cannot return
 * safely under __stdcall).
 *
 * Completion handlers are invoked later, from a thread timer of the calling
 * thread, so they reach the program through its own message loop as the
 * runtime's do. Settings from the environment:
 *   ZV_STANDIN_FAIL    entry | environment | controller: that step fails
 *   ZV_STANDIN_DELAY   milliseconds before each completion (default 50)
 *
 * The slot tables are written here from the runtime's interface definitions
 * on their own, not from the program's declarations, so that a slot the
 * program has wrong shows up as the wrong name in the log.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* ---- log ---------------------------------------------------------------- */

static char line[16384];
/* Bytes of line filled so far. There is one shared buffer, so nothing may log between a begin and
   its end: a second begin would discard the half-built line. */
static size_t used;

/* Copies a piece whole or not at all, which keeps used inside the buffer. No terminator is stored;
   the length lives in used alone. */
static void put(const char *s)
{
    size_t n = strlen(s);
    if (used + n < sizeof line - 2) {
        memcpy(line + used, s, n);
        used += n;
    }
}

static void putf(const char *fmt, ...)
{
    /* Output is cut at 255 characters, so putText sends ordinary text through put and uses this
       function just for escapes. */
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    put(buf);
}

/* A JSON string of UTF-16 text (null as null). */
static void putText(const wchar_t *w)
{
    if (!w) {
        put("null");
        return;
    }
    char utf8[8192];
    /* The length -1 converts the terminator too, so the loop below can stop at it. Text that needs
       more than 8192 bytes makes the call return 0 and is logged as an empty string. */
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, utf8, sizeof utf8, NULL, NULL);
    if (n <= 0) utf8[0] = 0;
    put("\"");
    for (const unsigned char *p = (const unsigned char *)utf8; *p; p++) {
        if (*p == '"' || *p == '\\') putf("\\%c", *p);
        else if (*p < 0x20) putf("\\u%04x", *p);
        else {
            char c[2] = {(char)*p, 0};
            put(c);
        }
    }
    put("\"");
}

/* Starts a new line and leaves its JSON object open for key and the put functions; end closes it.
   The call name is written without escaping, so it must hold no quote or backslash. */
static void begin(const char *call, int slot)
{
    used = 0;
    putf("{\"call\":\"%s\",\"slot\":%d", call, slot);
}

/* The leading comma is always right because begin has already written two members. */
static void key(const char *k) { putf(",\"%s\":", k); }

static void putRect(const RECT *r) { putf("[%ld,%ld,%ld,%ld]", r->left, r->top, r->right, r->bottom); }

static void end(void)
{
    put("}\n");
    wchar_t path[MAX_PATH];
    /* Without the variable nothing is logged and the calls still work. */
    if (!GetEnvironmentVariableW(L"ZV_STANDIN_LOG", path, MAX_PATH)) return;
    /* Opened and closed for each line, so the line is in the file before the caller goes on, even
       when the process ends right after. Append access writes at the end of the file, and the
       share flags let a test read it meanwhile. */
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD n;
    WriteFile(f, line, (DWORD)used, &n, NULL);
    CloseHandle(f);
}

static void logCall(const char *call, int slot)
{
    begin(call, slot);
    end();
}

static int setting(const wchar_t *name, const wchar_t *value)
{
    wchar_t buf[64];
    DWORD n = GetEnvironmentVariableW(name, buf, 64);
    /* A result of 0 means unset or empty, and 64 or more means the value didn't fit, so buf is
       compared only when it holds the whole value. */
    return n > 0 && n < 64 && wcscmp(buf, value) == 0;
}

static UINT delay(void)
{
    wchar_t buf[16];
    DWORD n = GetEnvironmentVariableW(L"ZV_STANDIN_DELAY", buf, 16);
    /* Unset, empty or overlong gives 50. Text that isn't a number gives 0, which SetTimer raises
       to its own minimum. */
    return n > 0 && n < 16 ? (UINT)_wtoi(buf) : 50;
}

/* ---- interface ids ------------------------------------------------------- */

static const GUID IID_Unknown_ = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_Marshal_ = {0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_EnvironmentDone = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
static const GUID IID_ControllerDone = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
static const GUID IID_ScriptDone = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
static const GUID IID_Options = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

/* ---- the caller's objects ------------------------------------------------ */

/* Any COM object of the program: a pointer to its table of slots. */
typedef struct Foreign { void **vtbl; } Foreign;
/* COM fixes the first three slots of any object: 0 is QueryInterface, 1 AddRef and 2 Release. */
typedef HRESULT(STDMETHODCALLTYPE *QueryFn)(Foreign *, REFIID, void **);
typedef ULONG(STDMETHODCALLTYPE *RefFn)(Foreign *);

static HRESULT query(Foreign *o, const GUID *iid)
{
    void *out = NULL;
    HRESULT hr = ((QueryFn)o->vtbl[0])(o, iid, &out);
    /* A successful QueryInterface hands over a reference. It is given back at once, since just the
       result code is wanted, and the object's count ends where it began. */
    if (SUCCEEDED(hr) && out) ((RefFn)((Foreign *)out)->vtbl[2])((Foreign *)out);
    return hr;
}

static void addRef(Foreign *o) { ((RefFn)o->vtbl[1])(o); }
static void release(Foreign *o) { ((RefFn)o->vtbl[2])(o); }

/* What an object of the program answers: its own interface, IUnknown, and
 * not IMarshal (a handler that claimed it would be called across
 * apartments). */
static void checkAnswers(const char *what, Foreign *o, const GUID *own)
{
    /* Slot -1 marks a line that doesn't stand for one call through a slot table. */
    begin("check", -1);
    key("object");
    putf("\"%s\"", what);
    key("own");
    /* Codes are logged as signed decimals: S_OK is 0 and E_NOINTERFACE, 0x80004002, is
       -2147467262. */
    putf("%ld", (long)query(o, own));
    key("unknown");
    putf("%ld", (long)query(o, &IID_Unknown_));
    key("marshal");
    putf("%ld", (long)query(o, &IID_Marshal_));
    end();
}

/* ---- later: completions through the caller's message loop -------------- */

typedef void (*Job)(void *);
/* Jobs waiting for their timer. A timer callback receives no argument of its own, so fire finds
   the job by timer id; id 0 marks a free entry. The timers run on the thread that set them, so
   there is no lock. */
static struct {
    UINT_PTR id;
    Job job;
    void *arg;
} pending[64];

static void CALLBACK fire(HWND h, UINT m, UINT_PTR id, DWORD t)
{
    (void)h, (void)m, (void)t;
    /* A timer repeats until it is killed, and without this the completion would be due again. */
    KillTimer(NULL, id);
    for (int i = 0; i < 64; i++) {
        if (pending[i].id == id) {
            Job job = pending[i].job;
            void *arg = pending[i].arg;
            /* Job and argument are copied out and the entry is freed before the job runs, because
               the program may start another operation from inside its handler, which comes back to
               later and can reuse this entry. */
            pending[i].id = 0;
            job(arg);
            return;
        }
    }
}

static void later(Job job, void *arg)
{
    for (int i = 0; i < 64; i++) {
        if (pending[i].id == 0) {
            pending[i].job = job;
            pending[i].arg = arg;
            /* With no window the id passed in is ignored and Windows returns a new one. The
               callback runs when the thread dispatches its timer message, so nothing completes
               while the program isn't pumping messages. */
            pending[i].id = SetTimer(NULL, 0, delay(), fire);
            return;
        }
    }
}

/* ---- the stand-in's objects ---------------------------------------------- */

typedef struct Object {
    /* Must stay the first member: a COM caller reads the slot table pointer from the start of the
       object. */
    void **vtbl;
    LONG refs;
    /* The full log name of slot 0, such as Settings.QueryInterface, because objQuery is shared by
       all four objects. */
    const char *name;
} Object;

static HRESULT STDMETHODCALLTYPE objQuery(Object *o, REFIID iid, void **out)
{
    /* Each query is logged and refused, even one for IUnknown, so the program has to work with the
       interface pointers it was handed. */
    begin(o->name, 0);
    end();
    (void)iid;
    *out = NULL;
    return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE objAddRef(Object *o) { return (ULONG)InterlockedIncrement(&o->refs); }
/* Reaching zero frees nothing, because the objects are static. */
static ULONG STDMETHODCALLTYPE objRelease(Object *o) { return (ULONG)InterlockedDecrement(&o->refs); }

/* A slot that the program is not meant to call. */
static void unexpected(const char *iface, const char *const *names, int slot)
{
    char call[128];
    /* The slot number indexes the name table directly, so each table must list its methods in slot
       order without gaps. */
    snprintf(call, sizeof call, "%s.%s", iface, names[slot]);
    begin(call, slot);
    put(",\"unexpected\":true");
    end();
    ExitProcess(3);
}

/* Defines one function for a slot, with its name and message built from the two arguments:
   STUB(WebView, 4) makes WebView_4, which logs WebView.get_Source. The return is there for the
   function's type, as unexpected ends the process first. */
#define STUB(iface, n) \
    static HRESULT STDMETHODCALLTYPE iface##_##n(void) { unexpected(#iface, iface##Names, n); return E_NOTIMPL; }

/* In these four tables the position of a name is its slot number, counted from 0. */
static const char *const EnvironmentNames[] = {
    "QueryInterface", "AddRef", "Release", "CreateCoreWebView2Controller", "CreateWebResourceResponse",
    "get_BrowserVersionString", "add_NewBrowserVersionAvailable", "remove_NewBrowserVersionAvailable"};
static const char *const ControllerNames[] = {
    "QueryInterface", "AddRef", "Release", "get_IsVisible", "put_IsVisible", "get_Bounds", "put_Bounds",
    "get_ZoomFactor", "put_ZoomFactor", "add_ZoomFactorChanged", "remove_ZoomFactorChanged",
    "SetBoundsAndZoomFactor", "MoveFocus", "add_MoveFocusRequested", "remove_MoveFocusRequested", "add_GotFocus",
    "remove_GotFocus", "add_LostFocus", "remove_LostFocus", "add_AcceleratorKeyPressed",
    "remove_AcceleratorKeyPressed", "get_ParentWindow", "put_ParentWindow", "NotifyParentWindowPositionChanged",
    "Close", "get_CoreWebView2"};
static const char *const WebViewNames[] = {
    "QueryInterface", "AddRef", "Release", "get_Settings", "get_Source", "Navigate", "NavigateToString",
    "add_NavigationStarting", "remove_NavigationStarting", "add_ContentLoading", "remove_ContentLoading",
    "add_SourceChanged", "remove_SourceChanged", "add_HistoryChanged", "remove_HistoryChanged",
    "add_NavigationCompleted", "remove_NavigationCompleted", "add_FrameNavigationStarting",
    "remove_FrameNavigationStarting", "add_FrameNavigationCompleted", "remove_FrameNavigationCompleted",
    "add_ScriptDialogOpening", "remove_ScriptDialogOpening", "add_PermissionRequested",
    "remove_PermissionRequested", "add_ProcessFailed", "remove_ProcessFailed",
    "AddScriptToExecuteOnDocumentCreated", "RemoveScriptToExecuteOnDocumentCreated", "ExecuteScript"};
static const char *const SettingsNames[] = {
    "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
    "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
    "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
    "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
    "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
    "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
    "put_IsBuiltInErrorPageEnabled"};

/* The numbers left out after slot 2 have a real function below: Environment 3; Controller 6, 12,
   23, 24 and 25; WebView 3, 5 and 29; Settings 12 and 14. Giving one of these up means adding its
   stub here and in the slot table. */
STUB(Environment, 4) STUB(Environment, 5) STUB(Environment, 6) STUB(Environment, 7)
STUB(Controller, 3) STUB(Controller, 4) STUB(Controller, 5) STUB(Controller, 7) STUB(Controller, 8)
STUB(Controller, 9) STUB(Controller, 10) STUB(Controller, 11) STUB(Controller, 13) STUB(Controller, 14)
STUB(Controller, 15) STUB(Controller, 16) STUB(Controller, 17) STUB(Controller, 18) STUB(Controller, 19)
STUB(Controller, 20) STUB(Controller, 21) STUB(Controller, 22)
STUB(WebView, 4) STUB(WebView, 6) STUB(WebView, 7) STUB(WebView, 8) STUB(WebView, 9) STUB(WebView, 10)
STUB(WebView, 11) STUB(WebView, 12) STUB(WebView, 13) STUB(WebView, 14) STUB(WebView, 15) STUB(WebView, 16)
STUB(WebView, 17) STUB(WebView, 18) STUB(WebView, 19) STUB(WebView, 20) STUB(WebView, 21) STUB(WebView, 22)
STUB(WebView, 23) STUB(WebView, 24) STUB(WebView, 25) STUB(WebView, 26) STUB(WebView, 27) STUB(WebView, 28)
STUB(Settings, 3) STUB(Settings, 4) STUB(Settings, 5) STUB(Settings, 6) STUB(Settings, 7) STUB(Settings, 8)
STUB(Settings, 9) STUB(Settings, 10) STUB(Settings, 11) STUB(Settings, 13) STUB(Settings, 15)
STUB(Settings, 16) STUB(Settings, 17) STUB(Settings, 18) STUB(Settings, 19) STUB(Settings, 20)

static Object environment, controller, webview, settings;
/* The window from the latest createController call, read later by putBounds and controllerDone. */
static HWND parent;

/* Settings */
static HRESULT STDMETHODCALLTYPE putDevTools(Object *o, BOOL on)
{
    (void)o;
    /* The value is logged and not kept. Reading it back through slot 11 would end the process. */
    begin("Settings.put_AreDevToolsEnabled", 12);
    key("value");
    putf("%d", on);
    end();
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE putContextMenus(Object *o, BOOL on)
{
    (void)o;
    begin("Settings.put_AreDefaultContextMenusEnabled", 14);
    key("value");
    putf("%d", on);
    end();
    return S_OK;
}

/* Web view */
static HRESULT STDMETHODCALLTYPE getSettings(Object *o, Object **out)
{
    (void)o;
    logCall("WebView.get_Settings", 3);
    /* An interface handed out carries a reference that the caller must release; getWebView follows
       the same rule. */
    objAddRef(&settings);
    *out = &settings;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigate(Object *o, LPCWSTR uri)
{
    (void)o;
    /* Success means just that the address was logged. No navigation event follows, and registering
       for one hits a stub. */
    begin("WebView.Navigate", 5);
    key("uri");
    putText(uri);
    end();
    return S_OK;
}

static void scriptDone(void *arg)
{
    Foreign *h = arg;
    /* Logged before the handler runs, so calls the program makes from inside it appear after this
       line. */
    logCall("invoke.ExecuteScript", 3);
    ((HRESULT(STDMETHODCALLTYPE *)(Foreign *, HRESULT, LPCWSTR))h->vtbl[3])(h, S_OK, L"null");
    /* Gives back the reference that executeScript took for the wait. */
    release(h);
}

static HRESULT STDMETHODCALLTYPE executeScript(Object *o, LPCWSTR script, Foreign *handler)
{
    (void)o;
    begin("WebView.ExecuteScript", 29);
    key("script");
    putText(script);
    end();
    /* The handler is optional here: without one the script is logged and nothing is scheduled. */
    if (handler) {
        checkAnswers("ScriptDone", handler, &IID_ScriptDone);
        /* The program may drop its own reference as soon as this call returns, and the handler has
           to live until the timer fires. */
        addRef(handler);
        later(scriptDone, handler);
    }
    return S_OK;
}

/* Controller */
static HRESULT STDMETHODCALLTYPE putBounds(Object *o, RECT bounds)
{
    (void)o;
    RECT client = {0};
    /* The client area is read at the moment of the call and logged beside the bounds, so a test
       can compare the two. */
    GetClientRect(parent, &client);
    begin("Controller.put_Bounds", 6);
    key("bounds");
    putRect(&bounds);
    key("client");
    putRect(&client);
    key("maximised");
    putf("%d", IsZoomed(parent) ? 1 : 0);
    end();
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE moveFocus(Object *o, int reason)
{
    (void)o;
    begin("Controller.MoveFocus", 12);
    key("reason");
    putf("%d", reason);
    end();
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE notifyMoved(Object *o)
{
    (void)o;
    logCall("Controller.NotifyParentWindowPositionChanged", 23);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE closeController(Object *o)
{
    (void)o;
    /* Nothing is torn down: the objects keep answering after this, and the log shows whether and
       when the program closed the controller. */
    logCall("Controller.Close", 24);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE getWebView(Object *o, Object **out)
{
    (void)o;
    logCall("Controller.get_CoreWebView2", 25);
    objAddRef(&webview);
    *out = &webview;
    return S_OK;
}

static void controllerDone(void *arg)
{
    Foreign *h = arg;
    /* Read when the completion is due, not when the controller was asked for. On failure the
       handler gets an error code with a null controller. */
    int fail = setting(L"ZV_STANDIN_FAIL", L"controller");
    begin("invoke.controller", 3);
    key("parentAlive");
    /* The program can destroy its window during the delay, and the log records whether it still
       existed when the handler was called. */
    putf("%d", IsWindow(parent) ? 1 : 0);
    end();
    ((HRESULT(STDMETHODCALLTYPE *)(Foreign *, HRESULT, Object *))h->vtbl[3])(
        h, fail ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK, fail ? NULL : &controller);
    release(h);
}

/* Environment */
static HRESULT STDMETHODCALLTYPE createController(Object *o, HWND window, Foreign *handler)
{
    (void)o;
    wchar_t title[256] = L"", cls[256] = L"";
    GetWindowTextW(window, title, 256);
    GetClassNameW(window, cls, 256);
    parent = window;
    begin("Environment.CreateCoreWebView2Controller", 3);
    key("topLevel");
    /* Top level here means an existing window that is its own root and lacks the child style. */
    putf("%d", IsWindow(window) && GetAncestor(window, GA_ROOT) == window &&
                   !(GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? 1 : 0);
    key("title");
    putText(title);
    key("class");
    putText(cls);
    key("ownProcess");
    /* Stays 0 if the window is invalid, and ownProcess is then logged as 0. */
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    putf("%d", pid == GetCurrentProcessId() ? 1 : 0);
    end();
    /* Checked after logging, so a call refused for its null handler still shows in the log. */
    if (!handler) return E_POINTER;
    checkAnswers("ControllerDone", handler, &IID_ControllerDone);
    addRef(handler);
    later(controllerDone, handler);
    return S_OK;
}

static void environmentDone(void *arg)
{
    Foreign *h = arg;
    int fail = setting(L"ZV_STANDIN_FAIL", L"environment");
    /* On success the program receives the environment object here and can go on to
       createController. */
    logCall("invoke.environment", 3);
    ((HRESULT(STDMETHODCALLTYPE *)(Foreign *, HRESULT, Object *))h->vtbl[3])(
        h, fail ? E_FAIL : S_OK, fail ? NULL : &environment);
    release(h);
}

/* The position in each table is the slot the program calls, so a function in the wrong place would
   be run with another method's arguments. */
static void *environmentVtbl[] = {objQuery, objAddRef, objRelease, createController,
                                  Environment_4, Environment_5, Environment_6, Environment_7};
static void *controllerVtbl[] = {
    objQuery, objAddRef, objRelease, Controller_3, Controller_4, Controller_5, putBounds, Controller_7,
    Controller_8, Controller_9, Controller_10, Controller_11, moveFocus, Controller_13, Controller_14,
    Controller_15, Controller_16, Controller_17, Controller_18, Controller_19, Controller_20, Controller_21,
    Controller_22, notifyMoved, closeController, getWebView};
static void *webviewVtbl[] = {
    objQuery, objAddRef, objRelease, getSettings, WebView_4, navigate, WebView_6, WebView_7, WebView_8,
    WebView_9, WebView_10, WebView_11, WebView_12, WebView_13, WebView_14, WebView_15, WebView_16, WebView_17,
    WebView_18, WebView_19, WebView_20, WebView_21, WebView_22, WebView_23, WebView_24, WebView_25, WebView_26,
    WebView_27, WebView_28, executeScript};
static void *settingsVtbl[] = {
    objQuery, objAddRef, objRelease, Settings_3, Settings_4, Settings_5, Settings_6, Settings_7, Settings_8,
    Settings_9, Settings_10, Settings_11, putDevTools, Settings_13, putContextMenus, Settings_15, Settings_16,
    Settings_17, Settings_18, Settings_19, Settings_20};

/* The count starts at 1, a reference that belongs to the object itself, so balanced calls from the
   program never bring it to zero. */
static Object environment = {environmentVtbl, 1, "Environment.QueryInterface"};
static Object controller = {controllerVtbl, 1, "Controller.QueryInterface"};
static Object webview = {webviewVtbl, 1, "WebView.QueryInterface"};
static Object settings = {settingsVtbl, 1, "Settings.QueryInterface"};

/* ---- the entry point ----------------------------------------------------- */

typedef HRESULT(STDMETHODCALLTYPE *GetText)(Foreign *, LPWSTR *);
typedef HRESULT(STDMETHODCALLTYPE *GetFlag)(Foreign *, BOOL *);

/* What the options object hands over, slot by slot. */
static void readOptions(Foreign *options)
{
    /* Each property takes two slots, the getter first, which is why the getters sit at 3, 5, 7
       and, for the flag below, 9. */
    static const struct {
        const char *name;
        int slot;
    } texts[] = {{"arguments", 3}, {"language", 5}, {"targetVersion", 7}};
    begin("options", -1);
    for (int i = 0; i < 3; i++) {
        LPWSTR value = NULL;
        HRESULT hr = ((GetText)options->vtbl[texts[i].slot])(options, &value);
        key(texts[i].name);
        if (SUCCEEDED(hr)) putText(value);
        else put("\"failed\"");
        /* The getter allocates the string and the caller frees it. A null pointer, left by a
           getter that failed, is accepted. */
        CoTaskMemFree(value);
    }
    /* Neither TRUE nor FALSE, so a 2 in the log means that the getter left the value untouched. */
    BOOL sso = 2;
    ((GetFlag)options->vtbl[9])(options, &sso);
    key("singleSignOn");
    putf("%d", sso);
    end();
}

/* Starts the chain the program goes through: this call schedules environmentDone, which hands over
   the environment; createController then schedules controllerDone, which hands over the
   controller, and getWebView gives the web view. The options are read during the call and no
   pointer to them is kept. */
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL first, int kind, PCWSTR userDataFolder, Foreign *options, Foreign *handler)
{
    wchar_t args[512] = L"";
    DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", args, 512);
    begin("entry", -1);
    key("first");
    putf("%d", first);
    key("kind");
    putf("%d", kind);
    key("userDataFolder");
    putText(userDataFolder);
    key("environmentArguments");
    /* An unset, empty or overlong variable is logged as null. */
    putText(n > 0 && n < 512 ? args : NULL);
    key("options");
    putf("%d", options ? 1 : 0);
    end();
    if (options) {
        checkAnswers("EnvironmentOptions", options, &IID_Options);
        readOptions(options);
    }
    if (!handler) return E_POINTER;
    checkAnswers("EnvironmentDone", handler, &IID_EnvironmentDone);
    /* Comes after the logging and the checks, so a run made to fail here still records what the
       program passed. No reference is taken and the handler is never invoked; the return code
       alone reports the failure. */
    if (setting(L"ZV_STANDIN_FAIL", L"entry")) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    addRef(handler);
    later(environmentDone, handler);
    return S_OK;
}
