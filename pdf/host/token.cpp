/*
 * Makes a random hex token and compares a given one with it.
 */
#include "token.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <cerrno>
#include <sys/random.h>
#endif

std::optional<std::string> randomToken() {
  unsigned char bytes[16];
#ifdef _WIN32
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return std::nullopt;
#else
  size_t got = 0;
  while (got < sizeof bytes) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop continues from
    // what it already has.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += size_t(n);
  }
#endif
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: 0xA7 becomes "a7".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  // Differing bits collect in diff and are never cleared, so one mismatch anywhere leaves it
  // nonzero.
  for (size_t i = 0; i < token.size(); i++) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}
