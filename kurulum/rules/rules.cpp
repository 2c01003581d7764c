#include "rules.h"

#include <initializer_list>

namespace kurulum {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Decodes one UTF-8 sequence at `s[i]`, advancing `i`; malformed bytes come
// back as U+FFFD, which folds to nothing the caller compares with.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = s[i++];
  if (c < 0x80) return c;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t cp = c & (0x3F >> more);
  for (int k = 0; k < more; k++) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = cp << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// Simple case folding, for code points that fold into ASCII.
char32_t foldToAscii(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(asciiLower(static_cast<char>(cp)));
  if (cp == 0x017F) return U's';
  if (cp == 0x212A) return U'k';
  return cp;
}

}  // namespace

bool isUninstallArg(std::string_view arg) {
  constexpr std::string_view word = "/uninstall";
  size_t i = 0;
  for (char w : word) {
    if (i >= arg.size() || foldToAscii(nextCodePoint(arg, i)) != static_cast<char32_t>(w)) return false;
  }
  return i == arg.size();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool archIs64(std::string_view architew6432, std::string_view architecture) {
  return equalsIgnoringCase(architew6432.empty() ? architecture : architew6432, "AMD64");
}

uint32_t estimatedSize(uint64_t compressedBytes) {
  return static_cast<uint32_t>(compressedBytes * 5 / 2 / 1024);
}

std::string joinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += b;
  return out;
}

std::string_view lastElement(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Text pieces appended one after the other (GCC 12 warns falsely about
// chains of operator+ that start with a literal).
static std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

std::string openCommand(std::string_view program) { return concat({"\"", program, "\" \"%1\""}); }

std::string uninstallString(std::string_view uninstaller) { return concat({"\"", uninstaller, "\" /uninstall"}); }

std::string selfRemovalCommand(std::string_view installFolder) {
  return concat({"cmd /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"", installFolder, "\""});
}

}  // namespace kurulum
