#include "rules.h"

#include <initializer_list>

#include "utf8.h"

namespace kurulum {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Decodes one UTF-8 sequence at `s[i]`, advancing `i`; malformed bytes (an
// overlong form among them, so that no other spelling of a letter passes)
// come back as U+FFFD, which folds to nothing the caller compares with.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  char32_t cp;
  size_t n = decodeUtf8(s, i, cp);
  i += n ? n : 1;
  return n ? cp : 0xFFFD;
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
