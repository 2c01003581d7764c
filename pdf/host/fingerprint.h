// What tells one PDF file from another without its path, so that notes can
// follow a file that was moved or copied: its size, a hash of its first and
// last 64 KiB, and the PDF's own identifier where its trailer gives one.
// Reading 128 KiB at most keeps it cheap for files of any size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

inline constexpr size_t kFingerprintWindow = 64 * 1024;

struct Fingerprint {
  uint64_t size = 0;
  std::string hash;               // SHA-256 of the head window, then the tail window; 64 lower-case hex digits
  std::optional<std::string> id;  // first string of the trailer's /ID array as lower-case hex
  bool operator==(const Fingerprint&) const = default;
};

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// The first string of the /ID array in `window`, as lower-case hex of its
// bytes: `/ID [<hex><hex>]` or `/ID [(literal)(literal)]`, in a trailer or a
// cross-reference stream dictionary. The last well-formed one counts (an
// incremental update appends its trailer at the end); nothing when there is
// none, or it is empty.
std::optional<std::string> pdfFileId(std::string_view window);

// The fingerprint of a file of `size` bytes whose first and last
// min(size, 64 KiB) bytes are `head` and `tail` (they overlap in a small file).
Fingerprint fingerprintOf(uint64_t size, std::string_view head, std::string_view tail);

// The fingerprint of the file at `path`, reading only its two windows;
// nothing when it is not a regular file that can be read.
std::optional<Fingerprint> fingerprintOfFile(const std::string& path);

// {"hash":..,"id":..,"size":..} ("id" only where there is one), and back:
// nothing unless `j` is such an object with a size, a well-formed hash and,
// if given, a well-formed id.
nlohmann::json fingerprintJSON(const Fingerprint& fp);
std::optional<Fingerprint> fingerprintFrom(const nlohmann::json& j);
