// The WebView2 interfaces that this program calls or implements, in COM's
// binary layout: an object's first member points to its table of function
// pointers, and every call reads its slot from that table at run time. The
// compiler sees only data here, so it can never prove that an interface has
// no implementation and turn a call through it into a call of nothing (what
// C++ classes with pure virtual functions in an unnamed namespace allow).
//
// Slots are numbered as the runtime's interface definitions declare them,
// IUnknown's three first. The slots this program does not use are kept as
// untyped placeholders; the asserts below pin every used one to its number.
#pragma once

#include <windows.h>

#include <cstddef>
#include <type_traits>

namespace webview2 {

using Unused = void*;

template <class Self>
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
  ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

struct Environment;
struct Controller;
struct View;
struct Settings;
struct EnvironmentOptions;

// A completion handler: IUnknown's slots, then Invoke with the outcome and
// the result. The program implements these.
template <class Result>
struct Handler {
  struct Vtbl {
    UnknownSlots<Handler> unknown;
    HRESULT(STDMETHODCALLTYPE* Invoke)(Handler*, HRESULT, Result);
  };
  const Vtbl* vtbl;
};
using EnvironmentDone = Handler<Environment*>;
using ControllerDone = Handler<Controller*>;
using ScriptDone = Handler<LPCWSTR>;

// ICoreWebView2Environment
struct Environment {
  struct Vtbl {
    UnknownSlots<Environment> unknown;
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(Environment*, HWND parent, ControllerDone*);  // 3
  };
  const Vtbl* vtbl;
};

// ICoreWebView2Controller
struct Controller {
  struct Vtbl {
    UnknownSlots<Controller> unknown;
    Unused visibleAndBounds[3];  // 3-5: get/put_IsVisible, get_Bounds
    HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller*, RECT);  // 6
    Unused zoom[5];  // 7-11: zoom factor, its event, SetBoundsAndZoomFactor
    HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller*, int reason);  // 12
    Unused focusAndParent[10];  // 13-22: focus and accelerator events, parent window
    HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller*);  // 23
    HRESULT(STDMETHODCALLTYPE* Close)(Controller*);  // 24
    HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller*, View**);  // 25
  };
  const Vtbl* vtbl;
};
inline constexpr int kMoveFocusProgrammatic = 0;

// ICoreWebView2
struct View {
  struct Vtbl {
    UnknownSlots<View> unknown;
    HRESULT(STDMETHODCALLTYPE* get_Settings)(View*, Settings**);  // 3
    Unused getSource;  // 4
    HRESULT(STDMETHODCALLTYPE* Navigate)(View*, LPCWSTR uri);  // 5
    Unused eventsAndScripts[23];  // 6-28: NavigateToString, events, document-created scripts
    HRESULT(STDMETHODCALLTYPE* ExecuteScript)(View*, LPCWSTR script, ScriptDone*);  // 29
  };
  const Vtbl* vtbl;
};

// ICoreWebView2Settings
struct Settings {
  struct Vtbl {
    UnknownSlots<Settings> unknown;
    Unused scriptMessagesDialogsStatus[9];  // 3-11: script, web messages, dialogs, status bar, get dev tools
    HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Settings*, BOOL);  // 12
    Unused getContextMenus;  // 13
    HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Settings*, BOOL);  // 14
  };
  const Vtbl* vtbl;
};

// ICoreWebView2EnvironmentOptions: the program implements every slot.
struct EnvironmentOptions {
  struct Vtbl {
    UnknownSlots<EnvironmentOptions> unknown;
    HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(EnvironmentOptions*, LPWSTR*);  // 3
    HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(EnvironmentOptions*, LPCWSTR);  // 4
    HRESULT(STDMETHODCALLTYPE* get_Language)(EnvironmentOptions*, LPWSTR*);  // 5
    HRESULT(STDMETHODCALLTYPE* put_Language)(EnvironmentOptions*, LPCWSTR);  // 6
    HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPWSTR*);  // 7
    HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPCWSTR);  // 8
    HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL*);  // 9
    HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL);  // 10
  };
  const Vtbl* vtbl;
};

// The runtime library's entry point (EmbeddedBrowserWebView.dll). The first
// argument is passed as TRUE, as the runtime's own loader does; `kind` is
// 0 for an installed runtime, 1 for a fixed-version folder.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(BOOL, int kind, PCWSTR userDataFolder,
                                                              EnvironmentOptions* options, EnvironmentDone*);
inline constexpr char kEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";

inline constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// 4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d
inline constexpr GUID kIidEnvironmentDone = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// 6c4819f3-c9b7-4260-8127-c9f5bde7f68c
inline constexpr GUID kIidControllerDone = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// 49511172-cc67-4bca-9923-137112f4c4cc
inline constexpr GUID kIidScriptDone = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
// 2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5
inline constexpr GUID kIidEnvironmentOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

#define ZV_SLOT(type, field, n) static_assert(offsetof(type::Vtbl, field) == (n) * sizeof(void*), #field)
ZV_SLOT(Environment, CreateCoreWebView2Controller, 3);
ZV_SLOT(Controller, put_Bounds, 6);
ZV_SLOT(Controller, MoveFocus, 12);
ZV_SLOT(Controller, NotifyParentWindowPositionChanged, 23);
ZV_SLOT(Controller, Close, 24);
ZV_SLOT(Controller, get_CoreWebView2, 25);
ZV_SLOT(View, get_Settings, 3);
ZV_SLOT(View, Navigate, 5);
ZV_SLOT(View, ExecuteScript, 29);
ZV_SLOT(Settings, put_AreDevToolsEnabled, 12);
ZV_SLOT(Settings, put_AreDefaultContextMenusEnabled, 14);
ZV_SLOT(EnvironmentOptions, get_AdditionalBrowserArguments, 3);
ZV_SLOT(EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
ZV_SLOT(EnvironmentDone, Invoke, 3);
#undef ZV_SLOT

// Every function-pointer type again, its calling convention spelled out. In
// a 32-bit build __stdcall and __cdecl are different types, so a table, an
// implementation or a call site declared with the other convention fails
// here, at build time: a running program may survive the slip (GCC's frames
// restore the stack pointer), a real runtime's caller does not. In 64 bits
// there is one convention and these hold trivially.
template <class Self>
inline constexpr bool kUnknownStdcall =
    std::is_same_v<decltype(UnknownSlots<Self>::QueryInterface), HRESULT(__stdcall*)(Self*, REFIID, void**)> &&
    std::is_same_v<decltype(UnknownSlots<Self>::AddRef), ULONG(__stdcall*)(Self*)> &&
    std::is_same_v<decltype(UnknownSlots<Self>::Release), ULONG(__stdcall*)(Self*)>;
#define ZV_STDCALL(type, field, ...) \
  static_assert(std::is_same_v<decltype(type::Vtbl::field), __VA_ARGS__>, #type "::" #field " is __stdcall")
static_assert(kUnknownStdcall<Environment> && kUnknownStdcall<Controller> && kUnknownStdcall<View> &&
                  kUnknownStdcall<Settings> && kUnknownStdcall<EnvironmentOptions> &&
                  kUnknownStdcall<EnvironmentDone> && kUnknownStdcall<ControllerDone> && kUnknownStdcall<ScriptDone>,
              "IUnknown's slots are __stdcall");
ZV_STDCALL(EnvironmentDone, Invoke, HRESULT(__stdcall*)(EnvironmentDone*, HRESULT, Environment*));
ZV_STDCALL(ControllerDone, Invoke, HRESULT(__stdcall*)(ControllerDone*, HRESULT, Controller*));
ZV_STDCALL(ScriptDone, Invoke, HRESULT(__stdcall*)(ScriptDone*, HRESULT, LPCWSTR));
ZV_STDCALL(Environment, CreateCoreWebView2Controller, HRESULT(__stdcall*)(Environment*, HWND, ControllerDone*));
ZV_STDCALL(Controller, put_Bounds, HRESULT(__stdcall*)(Controller*, RECT));
ZV_STDCALL(Controller, MoveFocus, HRESULT(__stdcall*)(Controller*, int));
ZV_STDCALL(Controller, NotifyParentWindowPositionChanged, HRESULT(__stdcall*)(Controller*));
ZV_STDCALL(Controller, Close, HRESULT(__stdcall*)(Controller*));
ZV_STDCALL(Controller, get_CoreWebView2, HRESULT(__stdcall*)(Controller*, View**));
ZV_STDCALL(View, get_Settings, HRESULT(__stdcall*)(View*, Settings**));
ZV_STDCALL(View, Navigate, HRESULT(__stdcall*)(View*, LPCWSTR));
ZV_STDCALL(View, ExecuteScript, HRESULT(__stdcall*)(View*, LPCWSTR, ScriptDone*));
ZV_STDCALL(Settings, put_AreDevToolsEnabled, HRESULT(__stdcall*)(Settings*, BOOL));
ZV_STDCALL(Settings, put_AreDefaultContextMenusEnabled, HRESULT(__stdcall*)(Settings*, BOOL));
ZV_STDCALL(EnvironmentOptions, get_AdditionalBrowserArguments, HRESULT(__stdcall*)(EnvironmentOptions*, LPWSTR*));
ZV_STDCALL(EnvironmentOptions, put_AdditionalBrowserArguments, HRESULT(__stdcall*)(EnvironmentOptions*, LPCWSTR));
ZV_STDCALL(EnvironmentOptions, get_Language, HRESULT(__stdcall*)(EnvironmentOptions*, LPWSTR*));
ZV_STDCALL(EnvironmentOptions, put_Language, HRESULT(__stdcall*)(EnvironmentOptions*, LPCWSTR));
ZV_STDCALL(EnvironmentOptions, get_TargetCompatibleBrowserVersion, HRESULT(__stdcall*)(EnvironmentOptions*, LPWSTR*));
ZV_STDCALL(EnvironmentOptions, put_TargetCompatibleBrowserVersion, HRESULT(__stdcall*)(EnvironmentOptions*, LPCWSTR));
ZV_STDCALL(EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount,
           HRESULT(__stdcall*)(EnvironmentOptions*, BOOL*));
ZV_STDCALL(EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount,
           HRESULT(__stdcall*)(EnvironmentOptions*, BOOL));
static_assert(std::is_same_v<CreateEnvironmentInternal,
                             HRESULT(__stdcall*)(BOOL, int, PCWSTR, EnvironmentOptions*, EnvironmentDone*)>,
              "the entry point is __stdcall");
#undef ZV_STDCALL

}  // namespace webview2
