/*
 * Builds replies on top of the virtual begin() and write(): the helpers set a Content-Type and end
 * in send(), which announces the body's size before writing it. Header lookup and replacement
 * share one case-blind comparison.
 */
#include "reply.h"

#include "json.h"

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The pointer refers into `h`, so it holds only until that list changes.
const std::string* findHeader(const Headers& h, std::string_view name) {
  for (const auto& [n, v] : h)
    if (iequals(n, name)) return &v;
  return nullptr;
}

// A replaced header keeps its place and its first spelling.
void Reply::set(std::string_view name, std::string value) {
  for (auto& [n, v] : headers)
    if (iequals(n, name)) {
      v = std::move(value);
      return;
    }
  headers.emplace_back(std::string(name), std::move(value));
}

// When begin() returns false, the body is not written.
void Reply::send(unsigned status, std::string_view body) {
  if (begin(status, body.size())) write(body);
}

void jsonRaw(Reply& r, unsigned status, std::string_view text) {
  r.set("Content-Type", "application/json; charset=utf-8");
  r.send(status, text);
}

void jsonOut(Reply& r, const nlohmann::json& v) { jsonRaw(r, 200, jsonText(v) + "\n"); }

void fail(Reply& r, unsigned status, std::string_view text) {
  jsonRaw(r, status, jsonText({{"error", text}}) + "\n");
}

void plainText(Reply& r, unsigned status, std::string_view text) {
  r.set("Content-Type", "text/plain; charset=utf-8");
  r.send(status, text);
}
