// Request targets: percent-decoding and query parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Decodes %XX escapes (and '+' as a space when `plusIsSpace`); nothing when
// an escape is malformed.
std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace);

// Query parameters in order. A pair whose name or value has a malformed
// escape is dropped, as if it had not been sent; malformed() still tells
// that a parameter of that name came with a value that could not be read.
// Path values come from the page in its own form (rawpath.h) and are
// taken back to the bytes they stand for.
class Query {
 public:
  explicit Query(std::string_view raw = {});
  // The first value of `name`, or empty text when it is missing.
  std::string get(std::string_view name) const;
  // The first value of `name`, or nothing when it is missing.
  const std::string* find(std::string_view name) const;
  // Whether `name` came with a value whose escapes are malformed.
  bool malformed(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::vector<std::string> malformed_;
};
