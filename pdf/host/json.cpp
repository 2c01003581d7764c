#include "json.h"

#include <vector>

#include "utf8.h"

namespace {

// Escapes the characters that are safe in JSON but not when the text ends
// up inside HTML or a script. They can only occur inside strings.
void appendEscaped(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
}

bool isWS(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Validates and compacts in one pass over the bytes. nlohmann's own reader
// (accept) would do the validation too, but it converts every number on
// the way: a notes file of tens of thousands of strokes is read at every
// opening, and there it is ten times slower. It also refuses what is valid
// JSON (a \u escape of half a surrogate pair, which JSON.stringify writes
// for such a text, and numbers beyond a double); a notes file holding one
// would read as damaged.
class Compactor {
 public:
  Compactor(std::string_view s, bool keep) : s_(s), keep_(keep) {}

  std::optional<std::string> run() {
    // Containers are tracked on an explicit stack: nesting depth is bounded
    // only by the input, never by the thread's stack.
    enum State { value, afterValue, objectKey, objectColon };
    // Holds the opening bracket of each container still open; the top one decides which closing
    // bracket fits and whether a comma leads to a key or a value.
    std::vector<char> stack;
    State st = value;
    for (;;) {
      skipWS();
      if (st == value) {
        if (at('{') || at('[')) {
          char open = s_[i_++];
          emit(open);
          stack.push_back(open);
          if (stack.size() > depth_) depth_ = stack.size();
          skipWS();
          char close = open == '{' ? '}' : ']';
          // An empty container is accepted here alone. After a comma the state is objectKey or
          // value, where a closing bracket is an error, so `[1,]` and `{"a":1,}` are refused.
          if (at(close)) {
            emit(s_[i_++]);
            stack.pop_back();
            st = afterValue;
          } else {
            st = open == '{' ? objectKey : value;
          }
          continue;
        }
        if (!scalar()) return std::nullopt;
        st = afterValue;
        continue;
      }
      if (st == objectKey) {
        if (!at('"') || !string()) return std::nullopt;
        st = objectColon;
        continue;
      }
      if (st == objectColon) {
        if (!at(':')) return std::nullopt;
        emit(s_[i_++]);
        st = value;
        continue;
      }
      // afterValue
      if (stack.empty()) {
        // White space is already skipped, so anything left is a second value or stray text. This
        // also catches what a scalar left behind: `truex` stops after `true`, and `01` after the
        // `0`.
        if (i_ != s_.size()) return std::nullopt;
        return std::move(out_);
      }
      char top = stack.back();
      if (at(',')) {
        emit(s_[i_++]);
        st = top == '{' ? objectKey : value;
        continue;
      }
      if (at(top == '{' ? '}' : ']')) {
        // The state stays afterValue, since the closed container is itself a finished value of the
        // one around it.
        emit(s_[i_++]);
        stack.pop_back();
        continue;
      }
      return std::nullopt;
    }
  }

  // The deepest nesting of containers met so far.
  size_t depth() const { return depth_; }

 private:
  template <class T>
  void emit(const T& piece) {
    if (keep_) out_ += piece;
  }

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  void skipWS() {
    while (i_ < s_.size() && isWS(s_[i_])) i_++;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    emit(word);
    i_ += word.size();
    return true;
  }

  bool scalar() {
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '"') return string();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return number();
  }

  // The digits are copied as written, never converted, so long numbers and forms such as `1.0`
  // keep their precision and spelling.
  bool number() {
    size_t start = i_;
    if (at('-')) i_++;
    if (at('0')) {
      i_++;
    } else if (i_ < s_.size() && isDigit(s_[i_])) {
      while (i_ < s_.size() && isDigit(s_[i_])) i_++;
    } else {
      return false;
    }
    if (at('.')) {
      i_++;
      if (!(i_ < s_.size() && isDigit(s_[i_]))) return false;
      while (i_ < s_.size() && isDigit(s_[i_])) i_++;
    }
    if (at('e') || at('E')) {
      i_++;
      if (at('+') || at('-')) i_++;
      if (!(i_ < s_.size() && isDigit(s_[i_]))) return false;
      while (i_ < s_.size() && isDigit(s_[i_])) i_++;
    }
    emit(s_.substr(start, i_ - start));
    return true;
  }

  bool string() {
    emit('"');
    i_++;
    size_t run = i_;  // start of the bytes not yet copied
    while (i_ < s_.size()) {
      unsigned char c = s_[i_];
      if (c == '"') {
        if (keep_) appendEscaped(out_, s_.substr(run, i_ - run));
        emit('"');
        i_++;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) return false;
        char e = s_[i_ + 1];
        if (e == 'u') {
          if (i_ + 6 > s_.size()) return false;
          for (size_t k = 2; k < 6; k++)
            if (!isHex(s_[i_ + k])) return false;
          i_ += 6;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          i_ += 2;
        } else {
          return false;
        }
        continue;
      }
      char32_t cp;
      size_t n = decodeUtf8(s_, i_, cp);
      if (n == 0) return false;
      i_ += n;
    }
    return false;
  }

  std::string_view s_;
  bool keep_;
  size_t i_ = 0;
  size_t depth_ = 0;
  std::string out_;
};

}  // namespace

std::string jsonText(const nlohmann::json& v) {
  // Invalid UTF-8 in a string is replaced by U+FFFD; the library's default handler would throw.
  // The dump is compact and leaves non-ASCII text unescaped, so the line separators still reach
  // appendEscaped.
  std::string dumped = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size());
  appendEscaped(out, dumped);
  return out;
}

std::optional<std::string> compactJSON(std::string_view text) {
  return Compactor(text, true).run();
}

// The result of the run is an empty string when nothing is kept, so validity is read from
// has_value(), not from the text.
bool validJSON(std::string_view text) { return Compactor(text, false).run().has_value(); }

std::optional<size_t> jsonDepth(std::string_view text) {
  Compactor c(text, false);
  // A depth reached before an error is dropped: only complete, valid text gets an answer.
  if (!c.run()) return std::nullopt;
  return c.depth();
}
