// Text between the setup's UTF-8 strings and the wide-character API.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kurulum {

// Failure text, or nothing on success.
using Failure = std::optional<std::string>;

// A NUL-terminated UTF-16 copy of `text`; nothing when the text holds a NUL
// character and so cannot be passed to a wide-character call.
std::optional<std::wstring> u16(std::string_view text);

std::string utf8(std::wstring_view text);

// The system's own text for an error code (a Win32 error or an HRESULT).
std::string systemError(DWORD code);

// The text of a path that cannot be converted for the system.
inline constexpr std::string_view kBadText = "metin NUL karakteri içeriyor";

}  // namespace kurulum
