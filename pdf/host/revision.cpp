/*
 * Folds a byte stream into a 64-bit tag. add() mixes each full word into the state and holds up to
 * seven bytes over for the next call. text() works on a copy of the state, so adding may go on
 * afterwards.
 */
#include "revision.h"

namespace {

constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;

// The finaliser of SplitMix64: every input bit reaches every output bit.
uint64_t avalanche(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

void ContentTag::mix(uint64_t word) {
  state_ = (state_ ^ avalanche(word + kMul)) * kMul;
  state_ ^= state_ >> 29;
}

void ContentTag::add(const char* data, size_t n) {
  total_ += n;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  // Bytes go into 64-bit words in stream order, whatever the cuts.
  while (n && carried_) {
    // With 3 bytes held, the next lands at bit 24; a piece of 7 then fills the word with 5 and
    // leaves 2.
    carry_ |= uint64_t(*p++) << (8 * carried_);
    n--;
    if (++carried_ == 8) {
      mix(carry_);
      carry_ = 0;
      carried_ = 0;
    }
  }
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; i--) w = (w << 8) | p[i];
    mix(w);
  }
  for (; n; n--) carry_ |= uint64_t(*p++) << (8 * carried_++);
}

std::string ContentTag::text() const {
  uint64_t h = state_;
  // At most 7 bytes are held, so the count in the top byte never overlaps them.
  h = (h ^ avalanche(carry_ ^ (uint64_t(carried_) << 56))) * kMul;
  h = avalanche(h ^ total_);
  static const char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; i--, h >>= 4) out[size_t(i)] = digits[h & 15];
  return out;
}

std::string tagOf(std::string_view bytes) {
  ContentTag t;
  t.add(bytes.data(), bytes.size());
  return t.text();
}
