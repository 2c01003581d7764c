#include "launch.h"

#include <windows.h>

#include "handles.h"
#include "text.h"

namespace kurulum {

namespace {

// The full path of a program of the system folder. Found by the plain
// program search, "rundll32" or "cmd" would first be looked for beside the
// setup itself, where any downloaded file of that name would be started.
std::wstring systemProgram(const wchar_t* name) {
  wchar_t dir[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(dir, n) + L"\\" + name;
}

void start(const wchar_t* application, std::wstring commandLine, const wchar_t* folder, DWORD flags,
           const STARTUPINFOW& startup) {
  STARTUPINFOW si = startup;
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, folder, &si, &pi)) {
    ProcessInfo owned;
    owned.take(pi);
  }
}

}  // namespace

void openURL(const std::string& address) {
  auto waddress = u16(address);
  if (!waddress) return;
  std::wstring program = systemProgram(L"rundll32.exe");
  if (program.empty()) return;
  start(program.c_str(), L"rundll32 url.dll,FileProtocolHandler " + *waddress, nullptr, 0, STARTUPINFOW{});
}

void startProgram(const std::string& program, const std::string& folder) {
  auto wprogram = u16(program), wfolder = u16(folder);
  if (!wprogram || !wfolder) return;
  // A Windows path cannot hold a double quote, so quoting it is enough.
  start(wprogram->c_str(), L"\"" + *wprogram + L"\"", wfolder->c_str(), 0, STARTUPINFOW{});
}

void startHiddenCmd(const std::string& commandLine) {
  auto wline = u16(commandLine);
  std::wstring program = systemProgram(L"cmd.exe");
  if (!wline || program.empty()) return;
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  STARTUPINFOW si{};
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  // Never the install folder: a process whose working folder it is would
  // keep it from being removed.
  start(program.c_str(), *wline, n && n <= MAX_PATH ? temp : nullptr, CREATE_NO_WINDOW, si);
}

}  // namespace kurulum
