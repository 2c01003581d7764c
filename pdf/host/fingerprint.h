// What tells one PDF file from another without its path, so that notes can
// follow a file that was moved: its size and a SHA-256 of all its bytes,
// so that files that differ anywhere differ here too. Hashing a whole file
// is paid once per file, size and modification time in a run: the
// fingerprint is kept. It also carries a hash of the first and last 64 KiB
// and the PDF's own identifier where its trailer gives one, which is all
// that notes written by earlier versions record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

inline constexpr size_t kFingerprintWindow = 64 * 1024;

struct Fingerprint {
  uint64_t size = 0;
  std::string hash;                  // SHA-256 of the head window, then the tail window; 64 lower-case hex digits
  std::optional<std::string> id;     // first string of the trailer's /ID array as lower-case hex
  std::optional<std::string> whole;  // SHA-256 of the whole file; missing in notes of earlier versions
  bool operator==(const Fingerprint&) const = default;
};

// Whether the fingerprint `stored` in notes names the same file as `now`:
// by the whole file's hash where both have it; notes of earlier versions,
// which record only the windows, by size, windows and /ID as they were.
bool sameFile(const Fingerprint& stored, const Fingerprint& now);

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

// The fingerprint of the file at `path`, whole-file hash included; nothing
// when it is not a regular file that can be read, or it changed while it
// was read. Kept for the run by path, size and modification time.
std::optional<Fingerprint> fingerprintOfFile(const std::string& path);

// {"hash":..,"id":..,"sha256":..,"size":..} ("id" and "sha256" only where
// there is one), and back: nothing unless `j` is such an object with a
// size, a well-formed hash and, if given, a well-formed id and sha256.
nlohmann::json fingerprintJSON(const Fingerprint& fp);
std::optional<Fingerprint> fingerprintFrom(const nlohmann::json& j);
