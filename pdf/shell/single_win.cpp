// The hand-off on Windows: a named mutex of the user's session and the app
// data folder tells whether the program runs; the launch file goes to its
// window, which carries a property with the same name part, in a
// WM_COPYDATA message.
#include <windows.h>

#include <chrono>
#include <thread>

#include "app.h"
#include "single.h"
#include "wide.h"

namespace {

constexpr ULONG_PTR kHandOffTag = 0x5A564F50;  // "ZVOP"
const wchar_t* const kWindowClass = L"ZenvarPdfWindow";
// How long a later start looks for the window of a program still starting,
// and how long that window may take to answer.
constexpr auto kFindFor = std::chrono::seconds(5);
constexpr UINT kAnswerMs = 3000;

HANDLE running = nullptr;  // held for the whole run
std::wstring propertyName;

std::wstring keyOf(const std::string& appData) {
  // Windows' file names do not tell case apart: one folder, one name.
  std::wstring w = wide(appData);
  CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
  return wide(instanceKey(narrow(w)));
}

BOOL CALLBACK visit(HWND h, LPARAM found) {
  wchar_t cls[64];
  if (GetClassNameW(h, cls, 64) && lstrcmpW(cls, kWindowClass) == 0 && GetPropW(h, propertyName.c_str())) {
    *reinterpret_cast<HWND*>(found) = h;
    return FALSE;
  }
  return TRUE;
}

HWND findRunning() {
  auto until = std::chrono::steady_clock::now() + kFindFor;
  for (;;) {
    HWND found = nullptr;
    EnumWindows(visit, reinterpret_cast<LPARAM>(&found));
    if (found || std::chrono::steady_clock::now() >= until) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

bool handOffToRunning(const std::string& appData, const std::string& launch) {
  std::wstring key = keyOf(appData);
  propertyName = L"ZenvarPdf-" + key;
  running = CreateMutexW(nullptr, FALSE, (L"Local\\ZenvarPdf-" + key).c_str());
  if (!running || GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // Another start holds it: its window takes the file. One that cannot be
  // found, does not answer (a fatal message, a hung page) or is closing
  // leaves this start to run on its own.
  HWND target = findRunning();
  if (!target) return false;
  std::wstring text = wide(launch);
  COPYDATASTRUCT cds{kHandOffTag, static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), text.data()};
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  AllowSetForegroundWindow(pid);
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, kAnswerMs,
                             &answer) &&
         answer == TRUE;
}

void takeHandOffs(std::function<bool(const std::string&)>) {}

void markInstanceWindow(void* window) {
  if (!propertyName.empty()) SetPropW(static_cast<HWND>(window), propertyName.c_str(), reinterpret_cast<HANDLE>(1));
}

std::optional<std::string> handOffOf(const void* copyData) {
  auto* cds = static_cast<const COPYDATASTRUCT*>(copyData);
  if (!cds || cds->dwData != kHandOffTag || cds->cbData % sizeof(wchar_t) || cds->cbData < sizeof(wchar_t))
    return std::nullopt;
  const auto* text = static_cast<const wchar_t*>(cds->lpData);
  size_t n = cds->cbData / sizeof(wchar_t);
  if (text[n - 1] != L'\0') return std::nullopt;
  return narrow(std::wstring_view(text, n - 1));
}
