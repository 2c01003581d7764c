// The shortcut goes through the automation interface of "WScript.Shell"
// (late-bound, by member name) rather than through the shell-link
// interfaces.
#include "shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include "handles.h"

namespace kurulum {

namespace {

inline constexpr wchar_t kDescription[] = L"PDF üzerine yaz, çiz";

Failure hresultFailure(HRESULT hr) { return systemError(static_cast<DWORD>(hr)); }

// Calls the member `name` of `object` with `kind` (a method call or a
// property put) and at most one text argument.
HRESULT invoke(IDispatch* object, const wchar_t* name, WORD kind, const wchar_t* arg, VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  Bstr text(arg ? arg : L"");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = text.get();
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  if (arg) {
    params.rgvarg = &value;
    params.cArgs = 1;
  }
  if (kind == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, nullptr, nullptr);
}

// Steps 3 to 5 on the shell object: create, fill in and save the shortcut.
Failure saveShortcut(IDispatch* shell, const std::wstring& file, const std::wstring& target,
                     const std::wstring& folder) {
  Variant created;
  HRESULT hr = invoke(shell, L"CreateShortcut", DISPATCH_METHOD, file.c_str(), created.get());
  if (FAILED(hr)) return hresultFailure(hr);
  ComRef<IDispatch> link(created.takeDispatch());
  if (!link.get()) return hresultFailure(E_NOINTERFACE);
  invoke(link.get(), L"TargetPath", DISPATCH_PROPERTYPUT, target.c_str(), nullptr);
  invoke(link.get(), L"WorkingDirectory", DISPATCH_PROPERTYPUT, folder.c_str(), nullptr);
  invoke(link.get(), L"Description", DISPATCH_PROPERTYPUT, kDescription, nullptr);
  hr = invoke(link.get(), L"Save", DISPATCH_METHOD, nullptr, nullptr);
  return FAILED(hr) ? hresultFailure(hr) : Failure{};
}

}  // namespace

Failure shortcut(const std::string& file, const std::string& target, const std::string& folder) {
  auto wfile = u16(file), wtarget = u16(target), wfolder = u16(folder);
  if (!wfile || !wtarget || !wfolder) return std::string(kBadText);
  // Declared in this order so that they are released in the reverse one:
  // shortcut object (inside saveShortcut), IDispatch, IUnknown, then COM.
  ComInit com;
  if (FAILED(com.result())) return hresultFailure(com.result());
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"WScript.Shell", &clsid);
  if (FAILED(hr)) return hresultFailure(hr);
  ComRef<IUnknown> unknown;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown, unknown.out());
  if (FAILED(hr)) return hresultFailure(hr);
  ComRef<IDispatch> shell;
  hr = unknown->QueryInterface(IID_IDispatch, shell.out());
  if (FAILED(hr)) return hresultFailure(hr);
  return saveShortcut(shell.get(), *wfile, *wtarget, *wfolder);
}

}  // namespace kurulum
