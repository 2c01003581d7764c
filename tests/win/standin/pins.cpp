// The program's interface declarations checked, when the stand-in is
// built, against the stand-in's own slot names (slots.h): a slot the
// program declares at another place than the runtime's definitions put it
// fails the build here, even when the program's own slot pins were moved
// with it. Nothing of this file runs.
#include <cstddef>

#include "slots.h"
#include "webview2_abi.h"

namespace {

// Usable in static_assert, where strcmp is not guaranteed to be. The loop stops at the first
// difference or at a's end, so the last comparison holds only if both strings end together:
// "Close" is not a match for "CloseX".
constexpr bool same(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

// N is deduced from the array, so the bound follows slots.h when a table there grows.
template <size_t N>
constexpr const char* nameAt(const char* const (&names)[N], size_t offset) {
  // Turns a byte offset into a slot index: with 8-byte pointers 48 gives 6, put_Bounds in
  // ControllerNames. An offset between slots or past the table gets no slot's name, so the
  // assertion fails without an outside read.
  return offset % sizeof(void*) == 0 && offset / sizeof(void*) < N ? names[offset / sizeof(void*)] : "";
}

}  // namespace

using namespace webview2;

// The name is passed apart from the field because IUnknown's slots sit in a nested member, and
// #field would give "unknown.AddRef". It must be a string literal, as it is joined into the
// message.
#define ZV_AT(type, names, field, name) \
  static_assert(same(nameAt(names, offsetof(type::Vtbl, field)), name), #type "::" #field " is not the runtime's " name)
#define ZV_PIN(type, names, field) ZV_AT(type, names, field, #field)
#define ZV_UNKNOWN(type, names)                                         \
  ZV_AT(type, names, unknown.QueryInterface, "QueryInterface");         \
  ZV_AT(type, names, unknown.AddRef, "AddRef");                         \
  ZV_AT(type, names, unknown.Release, "Release")

ZV_UNKNOWN(Environment, EnvironmentNames);
ZV_PIN(Environment, EnvironmentNames, CreateCoreWebView2Controller);
ZV_UNKNOWN(Controller, ControllerNames);
// Slots not pinned are covered only indirectly: one added or dropped shifts the pins after it, but
// two of them swapped go unnoticed.
ZV_PIN(Controller, ControllerNames, put_Bounds);
ZV_PIN(Controller, ControllerNames, MoveFocus);
ZV_PIN(Controller, ControllerNames, NotifyParentWindowPositionChanged);
ZV_PIN(Controller, ControllerNames, Close);
ZV_PIN(Controller, ControllerNames, get_CoreWebView2);
ZV_UNKNOWN(View, WebViewNames);
ZV_PIN(View, WebViewNames, get_Settings);
ZV_PIN(View, WebViewNames, Navigate);
ZV_PIN(View, WebViewNames, ExecuteScript);
ZV_UNKNOWN(Settings, SettingsNames);
ZV_PIN(Settings, SettingsNames, put_AreDevToolsEnabled);
ZV_PIN(Settings, SettingsNames, put_AreDefaultContextMenusEnabled);
ZV_UNKNOWN(EnvironmentOptions, EnvironmentOptionsNames);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, get_AdditionalBrowserArguments);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, put_AdditionalBrowserArguments);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, get_Language);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, put_Language);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, get_TargetCompatibleBrowserVersion);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, put_TargetCompatibleBrowserVersion);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, get_AllowSingleSignOnUsingOSPrimaryAccount);
ZV_PIN(EnvironmentOptions, EnvironmentOptionsNames, put_AllowSingleSignOnUsingOSPrimaryAccount);
// Pins cannot see slots added after the last one pinned; comparing sizes does, both being 11
// pointers.
static_assert(sizeof(EnvironmentOptions::Vtbl) == sizeof EnvironmentOptionsNames,
              "the options' table has every slot of the runtime's interface, and no more");
ZV_UNKNOWN(EnvironmentDone, HandlerNames);
ZV_PIN(EnvironmentDone, HandlerNames, Invoke);
ZV_PIN(ControllerDone, HandlerNames, Invoke);
ZV_PIN(ScriptDone, HandlerNames, Invoke);
static_assert(sizeof(EnvironmentDone::Vtbl) == sizeof HandlerNames, "a handler's table ends with Invoke");
