// msg for the scripted build kurulum-scripted.exe, which runs the very same
// install and uninstall code without a window so that the Wine suite can
// drive every flow. It never goes into kurulum.exe.
//
//   ZV_KURULUM_ANSWERS  comma-separated answers ("yes" or "no") to the
//                       questions in the order they are asked; a question
//                       without an answer is answered no
//   ZV_KURULUM_LOG      a file that receives one JSON line per message:
//                       {"flags":<flags>,"text":"<text>"}
#include <windows.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../rules/texts.h"
#include "handles.h"
#include "msg.h"
#include "text.h"

namespace kurulum {

namespace {

std::string variable(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n && n < 4096 ? utf8(std::wstring_view(buf, n)) : std::string();
}

bool isQuestion(unsigned flags) { return (flags & 0xF) == MB_YESNO; }

// The next scripted answer, "" when the script has run out.
std::string nextAnswer() {
  static std::string script = variable(L"ZV_KURULUM_ANSWERS");
  static size_t pos = 0;
  if (pos >= script.size()) return {};
  size_t comma = script.find(',', pos);
  if (comma == std::string::npos) comma = script.size();
  std::string answer = script.substr(pos, comma - pos);
  pos = comma + 1;
  return answer;
}

void logMessage(std::string_view text, unsigned flags) {
  auto path = u16(variable(L"ZV_KURULUM_LOG"));
  if (!path || path->empty()) return;
  FileHandle f(CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) return;
  std::string line = nlohmann::json{{"flags", flags}, {"text", std::string(text)}}.dump() + "\n";
  DWORD done = 0;
  WriteFile(f.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
}

}  // namespace

int msg(std::string_view text, unsigned flags) {
  logMessage(text, flags);
  if (!isQuestion(flags)) return IDOK;
  return nextAnswer() == "yes" ? IDYES : IDNO;
}

}  // namespace kurulum
