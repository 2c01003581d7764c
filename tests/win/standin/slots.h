/* The slots of the runtime's interfaces that the stand-in serves or calls,
 * by name in declaration order, IUnknown's three first: written from the
 * runtime's interface definitions, independently of the program's
 * declarations (pdf/shell/webview2_abi.h), which pins.cpp checks against
 * them. C and C++. */
#pragma once

#ifdef __cplusplus
#define ZV_NAMES static constexpr const char *
#else
#define ZV_NAMES static const char *const
#endif

ZV_NAMES EnvironmentNames[] = {
    "QueryInterface", "AddRef", "Release", "CreateCoreWebView2Controller", "CreateWebResourceResponse",
    "get_BrowserVersionString", "add_NewBrowserVersionAvailable", "remove_NewBrowserVersionAvailable"};
ZV_NAMES ControllerNames[] = {
    "QueryInterface", "AddRef", "Release", "get_IsVisible", "put_IsVisible", "get_Bounds", "put_Bounds",
    "get_ZoomFactor", "put_ZoomFactor", "add_ZoomFactorChanged", "remove_ZoomFactorChanged",
    "SetBoundsAndZoomFactor", "MoveFocus", "add_MoveFocusRequested", "remove_MoveFocusRequested", "add_GotFocus",
    "remove_GotFocus", "add_LostFocus", "remove_LostFocus", "add_AcceleratorKeyPressed",
    "remove_AcceleratorKeyPressed", "get_ParentWindow", "put_ParentWindow", "NotifyParentWindowPositionChanged",
    "Close", "get_CoreWebView2"};
ZV_NAMES WebViewNames[] = {
    "QueryInterface", "AddRef", "Release", "get_Settings", "get_Source", "Navigate", "NavigateToString",
    "add_NavigationStarting", "remove_NavigationStarting", "add_ContentLoading", "remove_ContentLoading",
    "add_SourceChanged", "remove_SourceChanged", "add_HistoryChanged", "remove_HistoryChanged",
    "add_NavigationCompleted", "remove_NavigationCompleted", "add_FrameNavigationStarting",
    "remove_FrameNavigationStarting", "add_FrameNavigationCompleted", "remove_FrameNavigationCompleted",
    "add_ScriptDialogOpening", "remove_ScriptDialogOpening", "add_PermissionRequested",
    "remove_PermissionRequested", "add_ProcessFailed", "remove_ProcessFailed",
    "AddScriptToExecuteOnDocumentCreated", "RemoveScriptToExecuteOnDocumentCreated", "ExecuteScript"};
ZV_NAMES SettingsNames[] = {
    "QueryInterface", "AddRef", "Release", "get_IsScriptEnabled", "put_IsScriptEnabled",
    "get_IsWebMessageEnabled", "put_IsWebMessageEnabled", "get_AreDefaultScriptDialogsEnabled",
    "put_AreDefaultScriptDialogsEnabled", "get_IsStatusBarEnabled", "put_IsStatusBarEnabled",
    "get_AreDevToolsEnabled", "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled",
    "put_AreDefaultContextMenusEnabled", "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed",
    "get_IsZoomControlEnabled", "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled",
    "put_IsBuiltInErrorPageEnabled"};
/* The program implements every slot of this one; the runtime may call any. */
ZV_NAMES EnvironmentOptionsNames[] = {
    "QueryInterface", "AddRef", "Release", "get_AdditionalBrowserArguments", "put_AdditionalBrowserArguments",
    "get_Language", "put_Language", "get_TargetCompatibleBrowserVersion", "put_TargetCompatibleBrowserVersion",
    "get_AllowSingleSignOnUsingOSPrimaryAccount", "put_AllowSingleSignOnUsingOSPrimaryAccount"};
/* Every completion handler: IUnknown's slots, then Invoke. */
ZV_NAMES HandlerNames[] = {"QueryInterface", "AddRef", "Release", "Invoke"};
