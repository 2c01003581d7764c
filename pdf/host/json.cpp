#include "json.h"

#include <algorithm>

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

// nlohmann reads a zero byte as the end of the text and skips a leading
// byte-order mark; neither is JSON, and a file cut short by zeros (as a
// crash can leave one) must not pass for the value before them.
bool plainText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && !text.starts_with("\xEF\xBB\xBF");
}

// Counts the nesting of arrays and objects as nlohmann reads the text,
// without building the value.
class DepthCounter : public nlohmann::json_sax<nlohmann::json> {
 public:
  size_t deepest = 0;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    deepest = std::max(deepest, ++depth_);
    return true;
  }
  bool close() {
    depth_--;
    return true;
  }
  size_t depth_ = 0;
};

// The end of the string whose opening quote is at s[i]: the index of its
// closing quote. The text is valid JSON, so there is one.
size_t stringEnd(std::string_view s, size_t i) {
  for (i++; s[i] != '"'; i++)
    if (s[i] == '\\') i++;
  return i;
}

}  // namespace

std::string jsonText(const nlohmann::json& v) {
  std::string dumped = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size());
  appendEscaped(out, dumped);
  return out;
}

std::optional<std::string> compactJSON(std::string_view text) {
  if (!validJSON(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (isWS(text[i])) continue;
    if (text[i] != '"') {
      out += text[i];
      continue;
    }
    size_t end = stringEnd(text, i);
    out += '"';
    appendEscaped(out, text.substr(i + 1, end - i - 1));
    out += '"';
    i = end;
  }
  return out;
}

bool validJSON(std::string_view text) { return plainText(text) && nlohmann::json::accept(text); }

std::optional<size_t> jsonDepth(std::string_view text) {
  if (!plainText(text)) return std::nullopt;
  DepthCounter counter;
  if (!nlohmann::json::sax_parse(text, &counter)) return std::nullopt;
  return counter.deepest;
}
