/*
 * Gathers the inputs that findRuntimes needs and keeps, in its order, the results whose library is
 * a file on disk. The environment texts and the program's folder are read up front, while the
 * registry goes in as a callback, read only for the keys the rule asks for. A failed read becomes
 * an empty text or no value.
 */
#include "webview_find_win.h"

#include <windows.h>

#include "wide.h"

namespace webview2 {

namespace {

std::string environment(const wchar_t* name) {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH + 1);
  // A value too long for the buffer returns the size it needs, above MAX_PATH, and counts as
  // unset.
  return n == 0 || n > MAX_PATH ? std::string() : narrow(std::wstring_view(buf, n));
}

// One REG_SZ value in the 32-bit view, where the runtime's updater writes
// its keys whatever the program's own bitness.
std::optional<std::string> readText(Hive hive, const std::string& key, const wchar_t* name) {
  HKEY root = hive == Hive::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, wide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::string> out;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
    // Registry text may be stored without its terminator, hence one spare character: 10 bytes give
    // 5 + 1 characters.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // The value can change between the two calls, so the type is tested again; one that outgrew
    // the buffer fails here and leaves `out` empty.
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) == ERROR_SUCCESS &&
        type == REG_SZ) {
      // Cuts at the first null, so a stored terminator does not end up in the path.
      text.resize(wcsnlen(text.c_str(), got / sizeof(wchar_t)));
      out = narrow(text);
    }
  }
  RegCloseKey(k);
  return out;
}

std::string programFolder() {
  wchar_t file[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, file, MAX_PATH + 1);
  // A path cut short returns the full buffer size, MAX_PATH + 1, and is dropped rather than used
  // truncated.
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring_view f(file, n);
  size_t cut = f.find_last_of(L"\\/");
  return cut == std::wstring_view::npos ? std::string() : narrow(f.substr(0, cut));
}

bool isFile(const std::string& path) {
  DWORD a = GetFileAttributesW(wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::vector<Runtime> machineRuntimes(const std::string& arch) {
  RuntimeQuery q;
  q.arch = arch;
  q.fixedFolder = environment(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  q.programFolder = programFolder();
  q.channelPreference = environment(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
  const std::wstring value = wide(kFolderValue);
  // Captures `value` by reference, so `q.folderOf` must not be called after this function returns.
  q.folderOf = [&](Hive hive, const std::string& key) { return readText(hive, key, value.c_str()); };
  std::vector<Runtime> out;
  for (auto& r : findRuntimes(q)) {
    if (isFile(r.dll)) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace webview2
