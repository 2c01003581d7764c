// The session token and its comparison.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// 16 bytes from the system's cryptographic source as 32 lowercase hex
// digits; nothing if the source fails.
std::optional<std::string> randomToken();

// Compares without an early exit, so the time taken does not tell how much
// of a guess was right.
bool sameToken(std::string_view given, std::string_view token);
