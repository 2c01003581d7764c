// The revision of a notes file: a tag of its bytes. A page names the
// revision its write is based on, and the host refuses a write based on one
// that is no longer there, so that two views of one document never write
// over each other. Tags are compared only within the program, never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The tag of a notes file that does not exist.
inline constexpr std::string_view kNoFileTag = "none";

// A 64-bit tag of a byte stream, fed in pieces of any size: the same bytes
// give the same tag however they are cut. Not a cryptographic hash; a
// changed file gives another tag but for chance (1 in 2^64).
class ContentTag {
 public:
  void add(const char* data, size_t n);
  // 16 lower-case hex digits.
  std::string text() const;

 private:
  void mix(uint64_t word);

  uint64_t state_ = 0x6a09e667f3bcc908ull;
  uint64_t carry_ = 0;
  unsigned carried_ = 0;
  uint64_t total_ = 0;
};

std::string tagOf(std::string_view bytes);
