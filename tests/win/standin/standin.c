/* A stand-in WebView2 runtime for the Windows window tests under Wine, which
 * has no runtime of its own. Installed into a Wine prefix as an installed
 * runtime is (registry value and versioned folder), it is found and loaded
 * by the program's own lookup and answers through the runtime's entry point
 * with environment, controller, web view and settings objects laid out in
 * the runtime's slot order. No page is shown: the tests fetch the address
 * the program navigates to themselves.
 *
 * It is meant to fail wherever a real runtime would, not only where Wine
 * does:
 *  - Its objects are allocated one by one and count their references. At
 *    zero an object releases what it holds and its table is replaced by a
 *    poisoned one (the memory is kept, never reused, so the poison stays
 *    in place): a call through a reference the program did not keep is
 *    logged as a fault. The controller holds its environment and web view,
 *    the web view its settings, as the runtime's objects do; what the
 *    program hands over (handlers, options) is held by AddRef until the
 *    runtime is done with it. When the process ends, every object still
 *    referenced is logged ("leaks"): after Close and the program's last
 *    release it owes none.
 *  - The entry point refuses a thread that is not in a single-threaded
 *    apartment with RPC_E_CHANGED_MODE, and every later call must come from
 *    that thread.
 *  - On x86 every call into the program's objects (QueryInterface, AddRef,
 *    Release, the handlers' Invoke, the options' getters) goes through
 *    callProgram, which compares the stack pointer before and after: a
 *    callee of the wrong calling convention leaves it moved, which is a
 *    fault. (GCC's frames would hide such a slip; a real caller may not.)
 *  - Values are logged by slot: each setting as it is put, MoveFocus's
 *    reason, the bounds with the client rectangle they should fill.
 *
 * Every call is logged, one JSON object a line, to the file named by
 * ZV_STANDIN_LOG: {"call":"Controller.put_Bounds","slot":6,...}. A fault
 * is a line {"call":"fault","kind":...} and ends the process with exit
 * code 4; a slot the program has no business calling is logged as
 * "unexpected" and ends it with exit code 3 (the arguments of either are
 * unknown, so neither can return safely under __stdcall).
 *
 * Completion handlers are invoked later, from a thread timer of the calling
 * thread, so they reach the program through its own message loop as the
 * runtime's do. Settings from the environment:
 *   ZV_STANDIN_FAIL    the step that fails, with the code a runtime gives:
 *                      entry (the entry point: HRESULT_FROM_WIN32(
 *                      ERROR_FILE_NOT_FOUND)), apartment (the entry point:
 *                      RPC_E_CHANGED_MODE, as for a wrong apartment),
 *                      userdata (the environment: E_ACCESSDENIED),
 *                      environment (E_FAIL), controller (E_FAIL)
 *   ZV_STANDIN_DELAY   milliseconds before each completion (default 50)
 *
 * The slot tables are written here from the runtime's interface definitions
 * on their own, not from the program's declarations, so that a slot the
 * program has wrong shows up as the wrong name in the log (and pins.cpp
 * checks the program's declarations against these names when it builds).
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "slots.h"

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

/* A fault of the program: logged with what was found, then the process
 * ends, as a real runtime's process would after such a call. */
static void fault(const char *kind, const char *object, int slot, long detail)
{
    begin("fault", slot);
    key("kind");
    putf("\"%s\"", kind);
    key("object");
    putf("\"%s\"", object);
    key("detail");
    putf("%ld", detail);
    end();
    ExitProcess(4);
}

/* The thread that called the entry point: the runtime's objects belong to
 * it. */
static DWORD uiThread;

static void onUiThread(const char *object, int slot)
{
    if (GetCurrentThreadId() != uiThread) fault("wrong thread", object, slot, (long)GetCurrentThreadId());
}

/* ---- interface ids ------------------------------------------------------- */

static const GUID IID_Unknown_ = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_Marshal_ = {0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_EnvironmentDone = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
static const GUID IID_ControllerDone = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
static const GUID IID_ScriptDone = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
static const GUID IID_Options = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

/* ---- calls into the program's objects ------------------------------------ */

/* Any COM object of the program: a pointer to its table of slots. */
typedef struct Foreign { void **vtbl; } Foreign;

#if defined(__i386__)
/* cdecl: pushes args[argc-1] .. args[0], calls fn, and stores in *moved by
 * how many bytes the stack pointer differs afterwards from before the
 * pushes: 0 when the callee removed its arguments (__stdcall), minus their
 * size when it left them (__cdecl). The stack pointer is set back either
 * way, so the check can report the slip instead of running on with it. */
uint32_t __cdecl zvCallChecked(void *fn, int argc, const uintptr_t *args, long *moved);
__asm__(
    ".text\n"
    ".globl _zvCallChecked\n"
    "_zvCallChecked:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebx\n"
    "  movl 12(%ebp), %ecx\n"
    "  movl 16(%ebp), %edx\n"
    "  movl %esp, %esi\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%edx,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %esi, %ecx\n"
    "  movl %esi, %esp\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  popl %ebx\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");
#endif

/* Calls slot `slot` of the program's object `o` with up to two arguments
 * after `o` itself (`argc` of them), checking the stack on x86. */
static uint32_t callProgram(Foreign *o, const char *object, int slot, int argc, uintptr_t a, uintptr_t b)
{
    void *fn = o->vtbl[slot];
#if defined(__i386__)
    uintptr_t args[3] = {(uintptr_t)o, a, b};
    long moved = 0;
    uint32_t r = zvCallChecked(fn, argc + 1, args, &moved);
    if (moved != 0) fault("stack", object, slot, moved);
    return r;
#else
    /* x64 has one calling convention, and an argument more than the callee
     * takes is harmless in it. */
    (void)object, (void)argc;
    return (uint32_t)((uintptr_t(*)(Foreign *, uintptr_t, uintptr_t))fn)(o, a, b);
#endif
}

static void addRef(Foreign *o, const char *object) { callProgram(o, object, 1, 0, 0, 0); }
static void release(Foreign *o, const char *object) { callProgram(o, object, 2, 0, 0, 0); }

static HRESULT query(Foreign *o, const char *object, const GUID *iid)
{
    void *out = NULL;
    HRESULT hr = (HRESULT)callProgram(o, object, 0, 2, (uintptr_t)iid, (uintptr_t)&out);
    if (SUCCEEDED(hr) && out) release((Foreign *)out, object);
    return hr;
}

/* What an object of the program answers: its own interface, IUnknown, and
 * not IMarshal (a handler that claimed it would be called across
 * apartments). */
static void checkAnswers(const char *what, Foreign *o, const GUID *own)
{
    HRESULT answers[3] = {query(o, what, own), query(o, what, &IID_Unknown_), query(o, what, &IID_Marshal_)};
    begin("check", -1);
    key("object");
    putf("\"%s\"", what);
    key("own");
    putf("%ld", (long)answers[0]);
    key("unknown");
    putf("%ld", (long)answers[1]);
    key("marshal");
    putf("%ld", (long)answers[2]);
    end();
}

/* A completion handler's Invoke(self, result, value). */
static void invoke(Foreign *h, const char *object, HRESULT r, void *value)
{
    callProgram(h, object, 3, 2, (uintptr_t)(uint32_t)r, (uintptr_t)value);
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
    void **vtbl;
    LONG refs;
    const char *iface;
    struct Object *holds[2]; /* references this object keeps on others */
    int closed;              /* the controller, after Close */
} Object;

static Object *objects[64];
static int objectCount;

static void *poisoned[32];

static Object *make(const char *iface, void **vtbl)
{
    Object *o = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *o);
    if (!o) ExitProcess(5);
    o->vtbl = vtbl;
    o->refs = 1;
    o->iface = iface;
    if (objectCount < 64) objects[objectCount++] = o;
    return o;
}

static void hold(Object *o, int at, Object *other)
{
    other->refs++;
    o->holds[at] = other;
}

static ULONG STDMETHODCALLTYPE objRelease(Object *o);

/* At zero: what the object holds is let go, and its table is poisoned. */
static void dispose(Object *o)
{
    begin("freed", 2);
    key("object");
    putf("\"%s\"", o->iface);
    end();
    o->vtbl = poisoned;
    for (int i = 0; i < 2; i++) {
        if (o->holds[i]) objRelease(o->holds[i]);
        o->holds[i] = NULL;
    }
}

static HRESULT STDMETHODCALLTYPE objQuery(Object *o, REFIID iid, void **out)
{
    char call[64];
    snprintf(call, sizeof call, "%s.QueryInterface", o->iface);
    logCall(call, 0);
    (void)iid;
    if (out) *out = NULL;
    return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE objAddRef(Object *o)
{
    onUiThread(o->iface, 1);
    return (ULONG)++o->refs;
}
static ULONG STDMETHODCALLTYPE objRelease(Object *o)
{
    onUiThread(o->iface, 2);
    /* Only the runtime's own references reach a freed object here (the
     * program's go through the poisoned table): the program released one
     * that it never had. */
    if (o->refs <= 0) fault("released more often than referenced", o->iface, 2, o->refs);
    LONG n = --o->refs;
    if (n == 0) dispose(o);
    return (ULONG)n;
}

/* A call through a freed object: its first argument is the object, the
 * rest are unknown, so the process ends here. */
#define POISON(n) \
    static HRESULT STDMETHODCALLTYPE poison_##n(Object *o) { fault("use after free", o->iface, n, o->refs); return E_FAIL; }
POISON(0) POISON(1) POISON(2) POISON(3) POISON(4) POISON(5) POISON(6) POISON(7) POISON(8) POISON(9)
POISON(10) POISON(11) POISON(12) POISON(13) POISON(14) POISON(15) POISON(16) POISON(17) POISON(18)
POISON(19) POISON(20) POISON(21) POISON(22) POISON(23) POISON(24) POISON(25) POISON(26) POISON(27)
POISON(28) POISON(29) POISON(30) POISON(31)
static void *poisoned[32] = {
    poison_0, poison_1, poison_2, poison_3, poison_4, poison_5, poison_6, poison_7, poison_8, poison_9,
    poison_10, poison_11, poison_12, poison_13, poison_14, poison_15, poison_16, poison_17, poison_18,
    poison_19, poison_20, poison_21, poison_22, poison_23, poison_24, poison_25, poison_26, poison_27,
    poison_28, poison_29, poison_30, poison_31};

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

static HWND parent;

/* A call of an object's own slot: logged with its name from the tables,
 * after the checks every call gets. */
static void called(Object *o, const char *const *names, int slot)
{
    char call[128];
    onUiThread(o->iface, slot);
    snprintf(call, sizeof call, "%s.%s", o->iface, names[slot]);
    begin(call, slot);
}

/* Settings: each value as it is put, by slot. */
static HRESULT putFlag(Object *o, int slot, BOOL on)
{
    called(o, SettingsNames, slot);
    key("value");
    putf("%d", on);
    end();
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE putDevTools(Object *o, BOOL on) { return putFlag(o, 12, on); }
static HRESULT STDMETHODCALLTYPE putContextMenus(Object *o, BOOL on) { return putFlag(o, 14, on); }

/* Web view */
static HRESULT STDMETHODCALLTYPE getSettings(Object *o, Object **out)
{
    called(o, WebViewNames, 3);
    end();
    if (!out) return E_POINTER;
    objAddRef(o->holds[0]);
    *out = o->holds[0];
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigate(Object *o, LPCWSTR uri)
{
    called(o, WebViewNames, 5);
    key("uri");
    putText(uri);
    end();
    return S_OK;
}

static void scriptDone(void *arg)
{
    Foreign *h = arg;
    logCall("invoke.ExecuteScript", 3);
    invoke(h, "ScriptDone", S_OK, L"null");
    release(h, "ScriptDone");
}

static HRESULT STDMETHODCALLTYPE executeScript(Object *o, LPCWSTR script, Foreign *handler)
{
    called(o, WebViewNames, 29);
    key("script");
    putText(script);
    end();
    if (handler) {
        checkAnswers("ScriptDone", handler, &IID_ScriptDone);
        addRef(handler, "ScriptDone");
        later(scriptDone, handler);
    }
    return S_OK;
}

/* Controller: every call says whether it came after Close. */
static void controllerCall(Object *o, int slot)
{
    called(o, ControllerNames, slot);
    key("afterClose");
    putf("%d", o->closed);
}
static HRESULT STDMETHODCALLTYPE putBounds(Object *o, RECT bounds)
{
    RECT client = {0};
    GetClientRect(parent, &client);
    controllerCall(o, 6);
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
    controllerCall(o, 12);
    key("reason");
    putf("%d", reason);
    end();
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE notifyMoved(Object *o)
{
    controllerCall(o, 23);
    end();
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE closeController(Object *o)
{
    controllerCall(o, 24);
    end();
    o->closed = 1;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE getWebView(Object *o, Object **out)
{
    controllerCall(o, 25);
    end();
    if (!out) return E_POINTER;
    objAddRef(o->holds[1]);
    *out = o->holds[1];
    return S_OK;
}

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

/* A controller being made: the program's handler and the environment,
 * both held until the answer. */
typedef struct {
    Foreign *handler;
    Object *environment;
} Making;

static void controllerDone(void *arg)
{
    Making *m = arg;
    int fail = setting(L"ZV_STANDIN_FAIL", L"controller");
    begin("invoke.controller", 3);
    key("parentAlive");
    putf("%d", IsWindow(parent) ? 1 : 0);
    end();
    Object *controller = NULL;
    if (!fail) {
        controller = make("Controller", controllerVtbl);
        Object *view = make("WebView", webviewVtbl);
        Object *settings = make("Settings", settingsVtbl);
        hold(view, 0, settings);
        objRelease(settings);
        hold(controller, 0, m->environment);
        hold(controller, 1, view);
        objRelease(view);
    }
    invoke(m->handler, "ControllerDone", fail ? E_FAIL : S_OK, controller);
    release(m->handler, "ControllerDone");
    /* The runtime's own reference: from here the controller lives by the
     * program's. */
    if (controller) objRelease(controller);
    objRelease(m->environment);
    HeapFree(GetProcessHeap(), 0, m);
}

/* Environment */
static HRESULT STDMETHODCALLTYPE createController(Object *o, HWND window, Foreign *handler)
{
    wchar_t title[256] = L"", cls[256] = L"";
    GetWindowTextW(window, title, 256);
    GetClassNameW(window, cls, 256);
    parent = window;
    called(o, EnvironmentNames, 3);
    key("topLevel");
    putf("%d", IsWindow(window) && GetAncestor(window, GA_ROOT) == window &&
                   !(GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? 1 : 0);
    key("title");
    putText(title);
    key("class");
    putText(cls);
    key("ownProcess");
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    putf("%d", pid == GetCurrentProcessId() ? 1 : 0);
    end();
    if (!handler) return E_POINTER;
    checkAnswers("ControllerDone", handler, &IID_ControllerDone);
    Making *m = HeapAlloc(GetProcessHeap(), 0, sizeof *m);
    if (!m) return E_OUTOFMEMORY;
    addRef(handler, "ControllerDone");
    objAddRef(o);
    m->handler = handler;
    m->environment = o;
    later(controllerDone, m);
    return S_OK;
}

static void *environmentVtbl[] = {objQuery, objAddRef, objRelease, createController,
                                  Environment_4, Environment_5, Environment_6, Environment_7};

/* The environment being made: the program's handler and options. */
typedef struct {
    Foreign *handler;
    Foreign *options;
} Starting;

static void environmentDone(void *arg)
{
    Starting *s = arg;
    HRESULT r = setting(L"ZV_STANDIN_FAIL", L"environment") ? E_FAIL
                : setting(L"ZV_STANDIN_FAIL", L"userdata") ? E_ACCESSDENIED
                                                           : S_OK;
    logCall("invoke.environment", 3);
    Object *environment = SUCCEEDED(r) ? make("Environment", environmentVtbl) : NULL;
    invoke(s->handler, "EnvironmentDone", r, environment);
    release(s->handler, "EnvironmentDone");
    if (s->options) release(s->options, "EnvironmentOptions");
    if (environment) objRelease(environment);
    HeapFree(GetProcessHeap(), 0, s);
}

/* ---- the entry point ----------------------------------------------------- */

/* What the options object hands over, slot by slot. */
static void readOptions(Foreign *options)
{
    static const struct {
        const char *name;
        int slot;
    } texts[] = {{"arguments", 3}, {"language", 5}, {"targetVersion", 7}};
    LPWSTR values[3] = {NULL, NULL, NULL};
    HRESULT got[3];
    for (int i = 0; i < 3; i++)
        got[i] = (HRESULT)callProgram(options, "EnvironmentOptions", texts[i].slot, 1, (uintptr_t)&values[i], 0);
    BOOL sso = 2;
    callProgram(options, "EnvironmentOptions", 9, 1, (uintptr_t)&sso, 0);
    begin("options", -1);
    for (int i = 0; i < 3; i++) {
        key(texts[i].name);
        if (SUCCEEDED(got[i])) putText(values[i]);
        else put("\"failed\"");
        CoTaskMemFree(values[i]);
    }
    key("singleSignOn");
    putf("%d", sso);
    end();
}

/* Whether the calling thread may use the runtime: a single-threaded
 * apartment, as the runtime's objects are. */
static HRESULT apartment(void)
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    HRESULT hr = CoGetApartmentType(&type, &qualifier);
    begin("apartment", -1);
    key("result");
    putf("%ld", (long)hr);
    key("type");
    putf("%d", SUCCEEDED(hr) ? (int)type : -1);
    end();
    if (FAILED(hr)) return hr;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? S_OK : RPC_E_CHANGED_MODE;
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL first, int kind, PCWSTR userDataFolder, Foreign *options, Foreign *handler)
{
    uiThread = GetCurrentThreadId();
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
    putText(n > 0 && n < 512 ? args : NULL);
    key("options");
    putf("%d", options ? 1 : 0);
    end();
    HRESULT allowed = apartment();
    if (FAILED(allowed)) return allowed;
    if (setting(L"ZV_STANDIN_FAIL", L"apartment")) return RPC_E_CHANGED_MODE;
    if (options) {
        checkAnswers("EnvironmentOptions", options, &IID_Options);
        readOptions(options);
    }
    if (!handler) return E_POINTER;
    checkAnswers("EnvironmentDone", handler, &IID_EnvironmentDone);
    if (setting(L"ZV_STANDIN_FAIL", L"entry")) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    Starting *s = HeapAlloc(GetProcessHeap(), 0, sizeof *s);
    if (!s) return E_OUTOFMEMORY;
    addRef(handler, "EnvironmentDone");
    if (options) addRef(options, "EnvironmentOptions");
    s->handler = handler;
    s->options = options;
    later(environmentDone, s);
    return S_OK;
}

/* When the process ends: every object of the stand-in that is still
 * referenced. The program releases all of its own before it ends. */
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)self, (void)reserved;
    if (reason != DLL_PROCESS_DETACH) return TRUE;
    begin("leaks", -1);
    key("objects");
    put("[");
    int listed = 0;
    for (int i = 0; i < objectCount; i++) {
        if (objects[i]->refs <= 0) continue;
        putf("%s{\"object\":\"%s\",\"refs\":%ld}", listed++ ? "," : "", objects[i]->iface, objects[i]->refs);
    }
    put("]");
    end();
    return TRUE;
}
