/*
 * Turns the plan text into a list of PrintPage, all or nothing: the first bad entry rejects the
 * whole plan. parsePrintPlan cuts at commas and hands each piece to entry, which appends one page,
 * or several for a run, and reads its numbers through pageNumber and points. sheetPages then
 * counts the layer marks kept in multiply.
 */
#include "printplan.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kMaxPage = 1000000;

std::optional<int> pageNumber(std::string_view s) {
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars takes a minus sign and leading zeros and stops at the first other character, so
  // "-3", "07" and "3a" are turned away here.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s[0] == '0' || n < 1 || n > kMaxPage)
    return std::nullopt;
  return n;
}

// A size in points: digits with at most one dot, within a page's range.
std::optional<double> points(std::string_view s) {
  if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  if (s.find('.') != s.rfind('.') || s.front() == '.' || s.back() == '.') return std::nullopt;
  // from_chars, unlike strtod, never reads a decimal comma of the
  // user's locale.
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < 1 || v > kPlanMaxPoints)
    return std::nullopt;
  return v;
}

// One comma-separated entry, appended to `out`.
bool entry(std::string_view e, std::vector<PrintPage>& out) {
  size_t marks = e.find_first_of("+*");
  std::string_view head = e.substr(0, marks), tail = marks == std::string_view::npos ? "" : e.substr(marks);
  // With no marks tail is empty and multiply stays so; "7+*" gives page 7 with multiply {false,
  // true}.
  if (tail.find_first_not_of("+*") != std::string_view::npos || tail.size() > kPlanLayers) return false;
  PrintPage p;
  for (char c : tail) p.multiply.push_back(c == '*');
  if (!head.empty() && head[0] == 'b') {
    size_t x = head.find('x');
    if (x == std::string_view::npos) return false;
    auto w = points(head.substr(1, x - 1)), h = points(head.substr(x + 1));
    if (!w || !h) return false;
    p.width = *w;
    p.height = *h;
    out.push_back(std::move(p));
    return true;
  }
  size_t dash = head.find('-');
  if (dash == std::string_view::npos) {
    auto n = pageNumber(head);
    if (!n) return false;
    p.source = *n;
    out.push_back(std::move(p));
    return true;
  }
  auto a = pageNumber(head.substr(0, dash)), b = pageNumber(head.substr(dash + 1));
  // A run takes no marks, and its length is checked before the loop so that one entry cannot
  // append more than kPlanPages.
  if (!a || !b || *b < *a || !tail.empty() || size_t(*b - *a) >= kPlanPages) return false;
  for (int n = *a; n <= *b; n++) out.push_back(PrintPage{n, 0, 0, {}});
  return true;
}

}  // namespace

std::optional<std::vector<PrintPage>> parsePrintPlan(std::string_view text) {
  std::vector<PrintPage> out;
  while (!text.empty()) {
    size_t comma = text.find(',');
    if (!entry(text.substr(0, comma), out) || out.size() > kPlanPages) return std::nullopt;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // A comma must be followed by an entry; without this, "1," would pass as "1".
    if (text.empty()) return std::nullopt;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

size_t sheetPages(const std::vector<PrintPage>& pages) {
  size_t n = 0;
  for (const PrintPage& p : pages) n += p.multiply.size();
  return n;
}
