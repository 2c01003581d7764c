#include "fingerprint.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "files.h"

namespace {

// ---- SHA-256 (FIPS 180-4) -------------------------------------------------

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: for 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class Sha256 {
 public:
  void add(std::string_view s) {
    bits_ += uint64_t(s.size()) * 8;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    // Whole blocks straight from the input once the buffer is empty: a
    // whole file goes through here.
    while (n) {
      if (used_ == 0 && n >= 64) {
        block(p);
        p += 64;
        n -= 64;
        continue;
      }
      size_t take = std::min(n, size_t(64) - used_);
      std::copy(p, p + take, buf_.begin() + used_);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == 64) {
        block(buf_.data());
        used_ = 0;
      }
    }
  }

  std::string hex() {
    uint64_t bits = bits_;
    buf_[used_++] = 0x80;
    if (used_ > 56) {
      std::fill(buf_.begin() + used_, buf_.end(), 0);
      block(buf_.data());
      used_ = 0;
    }
    std::fill(buf_.begin() + used_, buf_.begin() + 56, 0);
    for (int i = 0; i < 8; i++) buf_[63 - i] = static_cast<unsigned char>(bits >> (8 * i));
    block(buf_.data());
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t v : h_)
      for (int s = 28; s >= 0; s -= 4) out += digits[(v >> s) & 0xF];
    return out;
  }

 private:
  void block(const unsigned char* in) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
      w[i] = uint32_t(in[4 * i]) << 24 | uint32_t(in[4 * i + 1]) << 16 | uint32_t(in[4 * i + 2]) << 8 | in[4 * i + 3];
    for (int i = 16; i < 64; i++) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; i++) {
      uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    uint32_t add[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; i++) h_[i] += add[i];
  }

  std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> buf_{};
  size_t used_ = 0;
  // Counts message bits only: hex writes the padding straight into buf_, so it does not enter the
  // length.
  uint64_t bits_ = 0;
};

// ---- the /ID of a trailer -------------------------------------------------

// Longer identifiers are not what PDF writers make (16 bytes is usual); a
// longer run is more likely stray bytes than an /ID.
constexpr size_t kMaxIdBytes = 256;

bool pdfSpace(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool pdfDelimiter(char c) { return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string toHex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// White space and comments from `i` on.
size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size()) {
    if (pdfSpace(s[i])) {
      i++;
    } else if (s[i] == '%') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') i++;
    } else {
      break;
    }
  }
  return i;
}

// `<4a6f...>` from just after the '<': an odd last digit counts as if
// followed by 0.
std::optional<std::string> hexString(std::string_view s, size_t i) {
  std::string out;
  // The first digit of a pair waiting for its second; -1 when none waits. White space between the
  // two does not break the pair.
  int high = -1;
  for (; i < s.size() && s[i] != '>'; i++) {
    if (pdfSpace(s[i])) continue;
    int v = hexValue(s[i]);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out += char(high << 4 | v);
      high = -1;
    }
    if (out.size() > kMaxIdBytes) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  if (high >= 0) out += char(high << 4);
  return out;
}

// One escape of a literal string, from the backslash at `i`; returns the
// index after it.
size_t literalEscape(std::string_view s, size_t i, std::string& out) {
  i++;
  if (i >= s.size()) return i;
  char c = s[i];
  switch (c) {
    case 'n': out += '\n'; return i + 1;
    case 'r': out += '\r'; return i + 1;
    case 't': out += '\t'; return i + 1;
    case 'b': out += '\b'; return i + 1;
    case 'f': out += '\f'; return i + 1;
    // A backslash before a line end adds nothing to the string; CR LF is skipped as one line end.
    case '\r': return i + 1 < s.size() && s[i + 1] == '\n' ? i + 2 : i + 1;  // a line continued
    case '\n': return i + 1;
    default: break;
  }
  if (c >= '0' && c <= '7') {
    int v = 0;
    size_t k = 0;
    // Takes up to three octal digits: \101 gives 65, while \0053 gives byte 5 and leaves the 3 as
    // ordinary text. Overflow past a byte is dropped below, so \777 (511) becomes 255.
    for (; k < 3 && i + k < s.size() && s[i + k] >= '0' && s[i + k] <= '7'; k++) v = v * 8 + (s[i + k] - '0');
    out += char(v & 0xFF);
    return i + k;
  }
  out += c;  // "\(", "\)", "\\", and an unknown escape stands for its character
  return i + 1;
}

// `(...)` from just after the '(': balanced parentheses, escapes, and an
// end of line in any form read as a line feed.
std::optional<std::string> literalString(std::string_view s, size_t i) {
  std::string out;
  // Starts at 1 for the parenthesis already passed. Inner pairs are kept as text: a(b)c) returns
  // a(b)c. Escaped parentheses go through literalEscape and are not counted.
  int depth = 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\') {
      i = literalEscape(s, i, out);
    } else if (c == '\r') {
      out += '\n';
      i += i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    } else {
      if (c == '(') depth++;
      if (c == ')' && --depth == 0) return out;
      out += c;
      i++;
    }
    if (out.size() > kMaxIdBytes) return std::nullopt;
  }
  // The text ran out before the closing parenthesis, as when the window cuts the string; a partial
  // identifier is not returned.
  return std::nullopt;
}

// The first string of an /ID array whose name starts at `at`.
std::optional<std::string> idAt(std::string_view s, size_t at) {
  size_t i = at + 3;
  // "/IDTree" and the like are other names.
  if (i < s.size() && !pdfSpace(s[i]) && !pdfDelimiter(s[i])) return std::nullopt;
  i = skipSpace(s, i);
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  i = skipSpace(s, i + 1);
  if (i >= s.size()) return std::nullopt;
  // A double << opens a dictionary, not a hex string.
  if (s[i] == '<' && (i + 1 >= s.size() || s[i + 1] != '<')) return hexString(s, i + 1);
  if (s[i] == '(') return literalString(s, i + 1);
  return std::nullopt;
}

// Reads exactly n bytes at offset, or nothing (a short read means the file
// changed while it was read).
std::optional<std::string> readRange(InFile& f, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    auto r = f.readAt(offset + got, out.data() + got, n - got);
    if (!r || *r == 0) return std::nullopt;
    got += *r;
  }
  return out;
}

bool lowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

constexpr size_t kHashChunk = 1 << 20;

// SHA-256 of the `size` bytes of `f`, or nothing when they cannot all be read.
std::optional<std::string> wholeHash(InFile& f, uint64_t size) {
  Sha256 h;
  std::string buf(kHashChunk, '\0');
  for (uint64_t at = 0; at < size;) {
    auto n = f.readAt(at, buf.data(), size_t(std::min<uint64_t>(kHashChunk, size - at)));
    if (!n || *n == 0) return std::nullopt;
    h.add(std::string_view(buf.data(), *n));
    at += *n;
  }
  return h.hex();
}

// When the file at `path` was last written, as finely as the system tells;
// nothing when it cannot be told.
std::optional<int64_t> writtenAt(const std::string& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(fsPath(path), ec);
  if (ec) return std::nullopt;
  return int64_t(t.time_since_epoch().count());
}

// Fingerprints worked out in this run, by path. A lesson opens a handful of
// files; past this many the oldest knowledge is simply dropped.
constexpr size_t kKeptFingerprints = 256;
struct Known {
  uint64_t size;
  int64_t written;
  Fingerprint fp;
};
std::mutex knownLock;
std::map<std::string, Known> known;

std::optional<Fingerprint> knownFingerprint(const std::string& path, uint64_t size, int64_t written) {
  std::lock_guard<std::mutex> g(knownLock);
  auto it = known.find(path);
  if (it == known.end() || it->second.size != size || it->second.written != written) return std::nullopt;
  return it->second.fp;
}

// A file written within this of its hashing is not kept: where the system
// tells times only to the second (the C++ runtime on Windows), another file
// of the same size put at the same path within that second would have the
// same time, and be taken for this one.
constexpr auto kSettled = std::chrono::seconds(2);

void keepFingerprint(const std::string& path, uint64_t size, int64_t written, const Fingerprint& fp) {
  using Time = std::filesystem::file_time_type;
  if (Time::clock::now() - Time(Time::duration(written)) < kSettled) return;
  std::lock_guard<std::mutex> g(knownLock);
  if (known.size() >= kKeptFingerprints) known.clear();
  known[path] = {size, written, fp};
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  return h.hex();
}

std::optional<std::string> pdfFileId(std::string_view window) {
  // Searches backwards, since an incrementally updated PDF appends newer trailers. A match without
  // a usable string is passed over for the one before it. The test on `at` stops the search at
  // index 0, where at - 1 would wrap round and start again from the end.
  for (size_t at = window.rfind("/ID"); at != std::string_view::npos; at = at ? window.rfind("/ID", at - 1) : std::string_view::npos) {
    auto id = idAt(window, at);
    if (id && !id->empty()) return toHex(*id);
  }
  return std::nullopt;
}

Fingerprint fingerprintOf(uint64_t size, std::string_view head, std::string_view tail) {
  Sha256 h;
  h.add(head);
  h.add(tail);
  Fingerprint fp{size, h.hex(), std::nullopt, std::nullopt};
  // The trailer is at the end; a linearised file has its first one near the start.
  fp.id = pdfFileId(tail);
  if (!fp.id) fp.id = pdfFileId(head);
  return fp;
}

bool sameFile(const Fingerprint& stored, const Fingerprint& now) {
  if (stored.whole && now.whole) return stored.size == now.size && *stored.whole == *now.whole;
  return stored.size == now.size && stored.hash == now.hash && stored.id == now.id;
}

std::optional<Fingerprint> fingerprintOfFile(const std::string& path) {
  InFile::Error err;
  std::string text;
  auto f = InFile::open(path, err, text);
  if (!f) return std::nullopt;
  uint64_t size = f->size();
  auto written = writtenAt(path);
  if (!written) return std::nullopt;
  if (auto fp = knownFingerprint(path, size, *written)) return fp;
  size_t n = size_t(std::min<uint64_t>(size, kFingerprintWindow));
  auto head = readRange(*f, 0, n);
  auto tail = size <= kFingerprintWindow ? head : readRange(*f, size - n, n);
  if (!head || !tail) return std::nullopt;
  Fingerprint fp = fingerprintOf(size, *head, *tail);
  fp.whole = wholeHash(*f, size);
  // A file written while it was read has no fingerprint of its own.
  if (!fp.whole || writtenAt(path) != written) return std::nullopt;
  keepFingerprint(path, size, *written, fp);
  return fp;
}

nlohmann::json fingerprintJSON(const Fingerprint& fp) {
  nlohmann::json j = {{"size", fp.size}, {"hash", fp.hash}};
  if (fp.id) j["id"] = *fp.id;
  if (fp.whole) j["sha256"] = *fp.whole;
  return j;
}

std::optional<Fingerprint> fingerprintFrom(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto size = j.find("size"), hash = j.find("hash"), id = j.find("id"), whole = j.find("sha256");
  if (size == j.end() || !size->is_number_integer()) return std::nullopt;
  if (!size->is_number_unsigned() && size->get<int64_t>() < 0) return std::nullopt;
  if (hash == j.end() || !hash->is_string()) return std::nullopt;
  Fingerprint fp{size->get<uint64_t>(), hash->get<std::string>(), std::nullopt, std::nullopt};
  if (fp.hash.size() != 64 || !lowerHex(fp.hash)) return std::nullopt;
  if (id != j.end() && !id->is_null()) {
    if (!id->is_string()) return std::nullopt;
    std::string v = id->get<std::string>();
    if (v.empty() || v.size() % 2 || v.size() > 2 * kMaxIdBytes || !lowerHex(v)) return std::nullopt;
    fp.id = std::move(v);
  }
  if (whole != j.end() && !whole->is_null()) {
    if (!whole->is_string()) return std::nullopt;
    std::string v = whole->get<std::string>();
    if (v.size() != 64 || !lowerHex(v)) return std::nullopt;
    fp.whole = std::move(v);
  }
  return fp;
}
