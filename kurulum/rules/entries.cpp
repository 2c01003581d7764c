/*
 * Describes the install's registry keys and values as plain data; nothing is written to the
 * registry here.
 */
#include "entries.h"

#include "rules.h"

namespace kurulum {

// A payload of 4096 bytes gives an EstimatedSize of 10. uninstall() names the keys it removes
// itself, so an entry outside those trees needs its own removal step there.
std::vector<RegEntry> registryEntries(const InstallPaths& paths, uint64_t payloadBytes) {
  // Shared by both open commands, so the two registrations cannot differ.
  std::string open = openCommand(paths.program);
  std::string fileType(kFileTypeKey), app(kAppKey);
  return {
      {std::string(kUninstallKey),
       {{"DisplayName", std::string("Zenvar PDF")},
        {"DisplayVersion", std::string(ZV_VERSION_TEXT)},
        {"Publisher", std::string("Zenvar")},
        {"DisplayIcon", paths.program},
        {"InstallLocation", paths.folder},
        {"UninstallString", uninstallString(paths.uninstaller)},
        {"NoModify", uint32_t{1}},
        {"NoRepair", uint32_t{1}},
        {"EstimatedSize", estimatedSize(payloadBytes)}}},
      {fileType, {{"", std::string("PDF belgesi (Zenvar PDF)")}}},
      {fileType + "\\DefaultIcon", {{"", paths.program + ",0"}}},
      {fileType + "\\shell\\open\\command", {{"", open}}},
      {std::string(kOpenWithKey), {{std::string(kProgId), std::vector<uint8_t>{}}}},
      {app + "\\shell\\open\\command", {{"", open}}},
      {app + "\\SupportedTypes", {{".pdf", std::string()}}},
  };
}

}  // namespace kurulum
