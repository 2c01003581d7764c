/*
 * Converts text for the setup's system calls and turns error codes into readable messages.
 */
#include "text.h"

#include "wide.h"

namespace kurulum {

std::optional<std::wstring> u16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return wide(text);
}

std::string utf8(std::wstring_view text) { return narrow(text); }

std::string systemError(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text(buf ? buf : L"", n);
  if (buf) LocalFree(buf);
  // System messages usually end in a full stop and a line break; trimmed, they fit inside a longer
  // sentence.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  // Without a system message the number is shown in decimal, as in "hata 5000".
  if (text.empty()) return "hata " + std::to_string(code);
  return utf8(text);
}

}  // namespace kurulum
