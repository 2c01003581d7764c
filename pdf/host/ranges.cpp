/*
 * Answers a request for a file's bytes, whole or in pieces. planContent makes the decisions from
 * the headers, size and modification time without reading the file: preconditions first, then the
 * range. Its Plan lists pieces, each some literal text followed by a stretch of the file.
 * serveContent sends the plan's headers and then walks the pieces, reading through the callback. A
 * range header that cannot be understood leads to the whole file, not to an error.
 */
#include "ranges.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "token.h"

namespace {

// More pieces than this is no PDF reader's request; serve the whole file.
constexpr size_t kMaxRanges = 64;
// The most that is read at once, so memory use does not grow with the file.
constexpr size_t kChunk = 256 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only, no sign; nothing on overflow or anything else.
std::optional<uint64_t> parseNumber(std::string_view s) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the sum below
  // cannot overflow. Longer text is refused even when it is only leading zeros.
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

bool isGetOrHead(const std::string& m) { return m == "GET" || m == "HEAD"; }

// Entity tags: this server sends none, so only "*" can match a list.
bool listHasStar(std::string_view list) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (trim(list.substr(0, comma)) == "*") return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts at Sunday, as the weekday sum in formatHttpDate expects.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Days since 1970-01-01. Years are counted from March, which puts the leap day last, in eras of
// 400 years or 146097 days. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and
// 584388 + 135080 - 719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// none means the condition does not apply: header missing, date unreadable or no modification
// time. Callers then carry on as if it had not been sent.
enum class Cond { none, yes, no };

Cond ifUnmodifiedSince(const Conditions& c, std::optional<int64_t> mtime) {
  if (c.ifUnmodifiedSince.empty() || !mtime) return Cond::none;
  auto t = parseHttpDate(c.ifUnmodifiedSince);
  if (!t) return Cond::none;
  return *mtime <= *t ? Cond::yes : Cond::no;
}

Cond ifModifiedSince(const Conditions& c, std::optional<int64_t> mtime) {
  if (!isGetOrHead(c.method) || c.ifModifiedSince.empty() || !mtime) return Cond::none;
  auto t = parseHttpDate(c.ifModifiedSince);
  if (!t) return Cond::none;
  // An equal time counts as not modified, so a client sending back the Last-Modified it was given
  // gets a 304.
  return *mtime <= *t ? Cond::no : Cond::yes;
}

// If-Range with a date honours the range only for an exact match; with an
// entity tag it never matches, as no tags are sent.
bool rangeStillValid(const Conditions& c, std::optional<int64_t> mtime) {
  if (c.ifRange.empty()) return true;
  std::string_view v = trim(c.ifRange);
  if (!v.empty() && (v.front() == '"' || v.substr(0, 2) == "W/")) return false;
  auto t = parseHttpDate(v);
  // With no readable date or no modification time the range is dropped and the whole file goes
  // out, so a client cannot join pieces of two different files.
  return t && mtime && *t == *mtime;
}

// The end is inclusive: start 0, length 100, size 500 gives "bytes 0-99/500". The length must be
// at least 1.
std::string contentRange(uint64_t start, uint64_t length, uint64_t size) {
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" + std::to_string(size);
}

Plan statusOnly(unsigned status) {
  Plan p;
  p.status = status;
  return p;
}

}  // namespace

// Bad syntax gives whole; good syntax with nothing inside the file gives unsatisfiable. With size
// 1000, "bytes=0-99,-50" gives {0,100} and {950,50}, in the order asked.
RangeSet parseRange(std::string_view header, uint64_t size) {
  RangeSet whole;
  std::string_view h = trim(header);
  size_t eq = h.find('=');
  if (eq == std::string_view::npos || !iequals(trim(h.substr(0, eq)), "bytes")) return whole;
  std::string_view list = h.substr(eq + 1);
  std::vector<ByteRange> out;
  bool any = false;
  size_t count = 0;
  while (true) {
    size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    if (!item.empty()) {
      if (++count > kMaxRanges) return whole;
      size_t dash = item.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view first = trim(item.substr(0, dash)), last = trim(item.substr(dash + 1));
      any = true;
      if (first.empty()) {  // suffix: the last n bytes
        auto n = parseNumber(last);
        if (!n) return whole;
        // A suffix longer than the file is cut to all of it. "-0", or any suffix of an empty file,
        // is valid but adds nothing, which can end in unsatisfiable.
        if (*n > 0 && size > 0) out.push_back({size - std::min(*n, size), std::min(*n, size)});
      } else {
        auto a = parseNumber(first);
        std::optional<uint64_t> b;
        if (!a) return whole;
        if (!last.empty()) {
          b = parseNumber(last);
          // A reversed range is bad syntax and gives up the whole header, unlike a start past the
          // end, which only drops that one range.
          if (!b || *b < *a) return whole;
        }
        // This also ensures size is at least 1, so size - 1 cannot wrap. With size 1000,
        // "900-5000" ends at 999 and has length 100.
        if (*a < size) {
          uint64_t end = b ? std::min(*b, size - 1) : size - 1;
          out.push_back({*a, end - *a + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (!any) return whole;
  if (out.empty()) return {RangeSet::unsatisfiable, {}};
  uint64_t total = 0;
  for (auto& r : out) total += r.length;
  // Overlapping ranges could ask for more than the file holds: "0-,0-" would send it twice. A
  // single range never exceeds the size.
  if (out.size() > 1 && total > size) return whole;
  return {RangeSet::partial, std::move(out)};
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
  std::string s(trim(text));
  char wday[16] = {}, mon[4] = {};
  // sscanf already counts 7 before it compares "GMT", so the count alone would accept text without
  // it. n is set only when the scan gets to the end of the format, and comparing it with the size
  // also refuses trailing text.
  int d = 0, y = 0, hh = 0, mm = 0, ss = 0, n = 0;
  // IMF-fixdate, the obsolete RFC 850 form, and asctime.
  if (std::sscanf(s.c_str(), "%3[A-Za-z], %2d %3s %4d %2d:%2d:%2d GMT%n", wday, &d, mon, &y, &hh, &mm, &ss, &n) == 7 &&
      size_t(n) == s.size()) {
  } else if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d GMT%n", wday, &d, mon, &y, &hh, &mm, &ss, &n) == 7 &&
             size_t(n) == s.size()) {
    // Two-digit years: 94 becomes 1994, 37 becomes 2037.
    y += y < 70 ? 2000 : 1900;
  } else if (std::sscanf(s.c_str(), "%3[A-Za-z] %3s %d %2d:%2d:%2d %4d%n", wday, mon, &d, &hh, &mm, &ss, &y, &n) == 7 &&
             size_t(n) == s.size()) {
  } else {
    return std::nullopt;
  }
  int m = -1;
  for (int i = 0; i < 12; i++)
    if (std::strcmp(mon, kMonths[i]) == 0) m = i + 1;
  // Second 60 is let through for leap seconds and counts as the start of the next minute. The
  // weekday is not compared with the date.
  if (m < 0 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60 || y < 1970) return std::nullopt;
  return daysFromCivil(y, unsigned(m), unsigned(d)) * 86400 + hh * 3600 + mm * 60 + ss;
}

std::string formatHttpDate(int64_t t) {
  // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, the last second of
  // 1969. Plain division would give day 0 and a negative second.
  int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t secs = t - days * 86400;
  // civil-from-days
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
  // era, 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March: 0 is March, 10 is January. January and February belong to the
  // next calendar year, hence the step on y below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  // The remainder can be as low as -6; adding 11 keeps it positive and shifts day 0 to index 4,
  // "Thu".
  int wd = int((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kDays[wd], d, kMonths[m - 1], (long long)y,
                int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
  return buf;
}

Conditions Conditions::of(const Request& req) {
  return {req.method,
          req.header("Range"),
          req.header("If-Range"),
          req.header("If-Match"),
          req.header("If-None-Match"),
          req.header("If-Modified-Since"),
          req.header("If-Unmodified-Since")};
}

// The length announced before the body, so serveContent must write exactly this many bytes.
uint64_t Plan::length() const {
  uint64_t n = 0;
  for (const auto& p : body) n += p.text.size() + p.length;
  return n;
}

namespace {

// Preconditions in the order of RFC 9110, section 13.2.2: 412, 304, or
// nothing (go on and serve).
std::optional<unsigned> preconditions(const Conditions& c, std::optional<int64_t> mtime) {
  // If-Match, when sent, decides alone and the date header is not looked at. If-None-Match below
  // takes precedence over If-Modified-Since in the same way.
  if (!c.ifMatch.empty()) {
    if (!listHasStar(c.ifMatch)) return 412;
  } else if (ifUnmodifiedSince(c, mtime) == Cond::no) {
    return 412;
  }
  if (!c.ifNoneMatch.empty()) {
    if (listHasStar(c.ifNoneMatch)) return isGetOrHead(c.method) ? 304u : 412u;
  } else if (ifModifiedSince(c, mtime) == Cond::no) {
    return 304;
  }
  return std::nullopt;
}

void addMultipart(Plan& p, const std::vector<ByteRange>& ranges, uint64_t size, std::string_view contentType,
                  std::string_view boundary) {
  p.headers.emplace_back("Content-Type", "multipart/byteranges; boundary=" + std::string(boundary));
  for (size_t i = 0; i < ranges.size(); i++) {
    const ByteRange& r = ranges[i];
    std::string head = (i ? "\r\n--" : "--") + std::string(boundary) + "\r\nContent-Type: " + std::string(contentType) +
                       "\r\nContent-Range: " + contentRange(r.start, r.length, size) + "\r\n\r\n";
    // The line break before a later boundary belongs to the delimiter, not to the bytes of the
    // part before it.
    p.body.push_back({std::move(head), r.start, r.length});
  }
  p.body.push_back({"\r\n--" + std::string(boundary) + "--\r\n", 0, 0});
}

}  // namespace

Plan planContent(const Conditions& c, uint64_t size, std::optional<int64_t> mtime, std::string_view contentType,
                 std::string_view boundary) {
  auto pre = preconditions(c, mtime);
  if (pre == 412u) return statusOnly(412);
  bool notModified = pre == 304u;

  Plan p;
  if (mtime) p.headers.emplace_back("Last-Modified", formatHttpDate(*mtime));
  if (notModified) {
    p.status = 304;
    p.hasBody = false;
    return p;
  }
  p.headers.emplace_back("Accept-Ranges", "bytes");

  RangeSet rs;
  // A missing or outdated range leaves rs at its default, which is served as the whole file below.
  if (!c.range.empty() && rangeStillValid(c, mtime)) rs = parseRange(c.range, size);
  if (rs.kind == RangeSet::unsatisfiable) {
    p.status = 416;
    p.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    p.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    p.body.push_back({"istenen aralık dosyanın dışında\n", 0, 0});
    return p;
  }
  if (rs.kind == RangeSet::whole) {
    p.headers.emplace_back("Content-Type", std::string(contentType));
    p.body.push_back({"", 0, size});
    return p;
  }
  p.status = 206;
  // One range is sent as a plain body with its own Content-Range; only several need the multipart
  // form.
  if (rs.ranges.size() == 1) {
    const ByteRange& r = rs.ranges[0];
    p.headers.emplace_back("Content-Type", std::string(contentType));
    p.headers.emplace_back("Content-Range", contentRange(r.start, r.length, size));
    p.body.push_back({"", r.start, r.length});
    return p;
  }
  addMultipart(p, rs.ranges, size, contentType, boundary);
  return p;
}

void serveContent(Reply& r, const Request& req, uint64_t size, std::optional<int64_t> mtime,
                  std::string_view contentType, const ReadAt& read) {
  // Separates the parts of a multipart reply. A random one is very unlikely to occur in the file's
  // own bytes, where it would be taken for the end of a part.
  std::string boundary = randomToken().value_or("zv0b0undary");
  Plan plan = planContent(Conditions::of(req), size, mtime, contentType, boundary);
  for (auto& [name, value] : plan.headers) r.set(name, value);
  if (!plan.hasBody) {
    r.begin(plan.status, std::nullopt);
    return;
  }
  // HEAD gets the same status, headers and length as GET, then stops before any read.
  if (!r.begin(plan.status, plan.length()) || req.method == "HEAD") return;
  std::vector<char> buf;
  for (const Piece& piece : plan.body) {
    if (!piece.text.empty() && !r.write(piece.text)) return;
    if (piece.length == 0) continue;
    // Allocated at the first piece with file bytes, so a 416 needs no buffer. Such a piece means
    // size is at least 1, so the buffer is never empty here.
    if (buf.empty()) buf.resize(size_t(std::min<uint64_t>(kChunk, size)));
    uint64_t off = piece.offset, left = piece.length;
    while (left > 0) {
      // A read may return less than asked; the loop moves on by what came. A piece of 600000 bytes
      // takes at least three reads: 262144, 262144 and 75712.
      auto n = read(off, buf.data(), size_t(std::min<uint64_t>(left, buf.size())));
      // A file that shrank or failed under us: the promised length cannot
      // be kept, so the connection has to go (the writer closes it).
      if (!n || *n == 0) {
        r.abort();
        return;
      }
      if (!r.write(std::string_view(buf.data(), *n))) return;
      off += *n;
      left -= *n;
    }
  }
}
