// Pure rules of the setup program: no Windows calls, so they are tested on
// every system. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kurulum {

// True when `arg` equals "/uninstall" under Unicode simple case folding.
// Besides ASCII letters only two characters fold into the word's letters'
// range: U+017F (long s) folds to "s" and U+212A (Kelvin sign) to "k".
bool isUninstallArg(std::string_view arg);

// The machine is x64 when PROCESSOR_ARCHITEW6432, or PROCESSOR_ARCHITECTURE
// where the first is empty, equals "AMD64" ignoring case.
bool archIs64(std::string_view architew6432, std::string_view architecture);

// `EstimatedSize` in KiB: about 2.5 times the installed payload's
// compressed length, each division an integer division.
uint32_t estimatedSize(uint64_t compressedBytes);

// Joins path parts with the Windows separator.
std::string joinPath(std::string_view a, std::string_view b);

// The last element of a Windows path (after the last '\' or '/').
std::string_view lastElement(std::string_view path);

// ASCII case-insensitive equality.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The command that the file type and the application registration carry:
// "<program>" "%1".
std::string openCommand(std::string_view program);

// `UninstallString`: "<uninstaller>" /uninstall.
std::string uninstallString(std::string_view uninstaller);

// The hidden command that removes the install folder once the uninstaller
// has ended.
std::string selfRemovalCommand(std::string_view installFolder);

}  // namespace kurulum
