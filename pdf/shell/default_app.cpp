/*
 * Compares the system's answer about the default PDF program with this program's own names, after
 * removing surrounding white space such as a final newline.
 */
#include "default_app.h"

namespace {

constexpr std::string_view kDesktopEntry = "zenvar-pdf.desktop";
// Must stay lower case, since isOurProgram lowers only the other side.
constexpr std::string_view kProgram = "zenvar-pdf.exe";

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool isOurDesktopEntry(std::string_view answer) { return trimmed(answer) == kDesktopEntry; }

bool isOurProgram(std::string_view exePath) {
  std::string_view p = trimmed(exePath);
  if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
  size_t cut = p.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
  // Equal lengths also keep the index into kProgram within bounds below.
  if (name.size() != kProgram.size()) return false;
  // Windows' file names do not tell ASCII case apart.
  for (size_t i = 0; i < name.size(); i++)
    if (lower(name[i]) != kProgram[i]) return false;
  return true;
}
