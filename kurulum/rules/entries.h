// The registry entries of an install, all below HKEY_CURRENT_USER.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kurulum {

// Text is written as REG_SZ, a number as REG_DWORD, bytes as REG_BINARY (an
// empty list as a value with no data).
using RegData = std::variant<std::string, uint32_t, std::vector<uint8_t>>;

struct RegValue {
  std::string name;  // empty: the key's default value
  RegData data;
};

struct RegEntry {
  std::string key;
  std::vector<RegValue> values;
};

inline constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zenvar PDF";
inline constexpr std::string_view kFileTypeKey = "Software\\Classes\\zenvar.PDF";
inline constexpr std::string_view kAppKey = "Software\\Classes\\Applications\\Zenvar PDF.exe";
inline constexpr std::string_view kOpenWithKey = "Software\\Classes\\.pdf\\OpenWithProgids";
inline constexpr std::string_view kProgId = "zenvar.PDF";

struct InstallPaths {
  std::string folder;
  std::string program;
  std::string uninstaller;
};

// The seven keys in the order they are written.
std::vector<RegEntry> registryEntries(const InstallPaths& paths, uint64_t payloadBytes);

}  // namespace kurulum
