/*
 * Splits a query at '&' and the first '=' before decoding, so an escaped %26 or %3D stays part of
 * its text. The constructor sorts pairs into readable ones and names with unreadable values.
 * Lookups then scan those lists with decoded names.
 */
#include "url.h"

#include <algorithm>

#include "rawpath.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // An escape cut off by the end fails too: "%4" leaves lo at -1.
      int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      out += char(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

Query::Query(std::string_view raw) {
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    // Without the npos case, npos + 1 would wrap to 0 and the loop would never end.
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto name = percentDecode(pair.substr(0, eq), true);
    auto value = percentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (name && value) {
      pairs_.emplace_back(std::move(*name), pathFromPage(*value));
    } else if (name) {
      // A pair whose name is itself unreadable leaves no trace, even in malformed().
      malformed_.push_back(std::move(*name));
    }
  }
}

std::string Query::get(std::string_view name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

const std::string* Query::find(std::string_view name) const {
  // The result points into pairs_, so it must not outlive this Query.
  for (const auto& [n, v] : pairs_)
    if (n == name) return &v;
  return nullptr;
}

bool Query::malformed(std::string_view name) const {
  return std::find(malformed_.begin(), malformed_.end(), name) != malformed_.end();
}
