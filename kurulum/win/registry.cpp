/*
 * Writes and deletes registry keys and values below HKEY_CURRENT_USER, and answers whether a
 * WebView2 runtime exists. Paths and names arrive as UTF-8 and go through u16, which yields
 * nothing for text with a NUL; setKey reports that as a failure, while delTree and deleteValue
 * just return. setKey opens the key once and passes its handle to writeValue for one value after
 * another, in the order given.
 */
#include "registry.h"

#include <windows.h>

#include <variant>

#include "handles.h"
#include "webview_find_win.h"

namespace kurulum {

namespace {

// The type held in value.data picks the registry type: string, uint32_t or, for what remains, raw
// bytes. A NUL in the name or text gives ERROR_INVALID_PARAMETER, so nothing is written cut short.
LSTATUS writeValue(HKEY key, const RegValue& value) {
  auto name = u16(value.name);
  if (!name) return ERROR_INVALID_PARAMETER;
  return std::visit(
      [&](const auto& data) -> LSTATUS {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, std::string>) {
          auto text = u16(data);
          if (!text) return ERROR_INVALID_PARAMETER;
          // The size is in bytes and includes the terminating NUL: "abc" gives (3 + 1) * 2 = 8.
          DWORD bytes = static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t));
          return RegSetValueExW(key, name->c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()), bytes);
        } else if constexpr (std::is_same_v<T, uint32_t>) {
          DWORD number = data;
          return RegSetValueExW(key, name->c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number);
        } else {
          // data() of an empty vector may be null, so a zero-length value points at this byte
          // instead.
          static const BYTE none = 0;
          const BYTE* bytes = data.empty() ? &none : data.data();
          return RegSetValueExW(key, name->c_str(), 0, REG_BINARY, bytes, static_cast<DWORD>(data.size()));
        }
      },
      value.data);
}

std::vector<std::wstring> subKeyNames(HKEY key) {
  std::vector<std::wstring> names;
  wchar_t name[256];
  for (DWORD i = 0;; i++) {
    // The call overwrites len with the name's length, so the full capacity must be set again every
    // round.
    DWORD len = 256;
    if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

// RegDeleteKeyW refuses a key that still has subkeys, hence children first. Their names are
// collected before any deletion, since deleting during the enumeration would shift the indexes and
// skip keys.
void delTreeWide(const std::wstring& path) {
  std::vector<std::wstring> children;
  {
    RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, key.out()) == ERROR_SUCCESS)
      children = subKeyNames(key.get());
  }
  for (const auto& child : children) delTreeWide(path + L"\\" + child);
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

}  // namespace

Failure setKey(const std::string& path, const std::vector<RegValue>& values) {
  auto wpath = u16(path);
  if (!wpath) return std::string(kBadText);
  RegKey key;
  LSTATUS st = RegCreateKeyExW(HKEY_CURRENT_USER, wpath->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                               nullptr, key.out(), nullptr);
  if (st != ERROR_SUCCESS) return systemError(static_cast<DWORD>(st));
  for (const auto& value : values) {
    st = writeValue(key.get(), value);
    if (st != ERROR_SUCCESS) return systemError(static_cast<DWORD>(st));
  }
  return {};
}

void delTree(const std::string& path) {
  // An empty path would open HKEY_CURRENT_USER itself and delete the user's keys below it.
  if (auto wpath = u16(path); wpath && !wpath->empty()) delTreeWide(*wpath);
}

void deleteValue(const std::string& path, const std::string& name) {
  auto wpath = u16(path), wname = u16(name);
  if (!wpath || !wname) return;
  RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wpath->c_str(), 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) return;
  RegDeleteValueW(key.get(), wname->c_str());
}

bool hasWebView2(const std::string& arch) { return !webview2::machineRuntimes(arch).empty(); }

}  // namespace kurulum
