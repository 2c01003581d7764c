// Name rules: which files count as PDFs and how a name handed over by the
// page becomes one that is safe to write on every system. Pure text.
#pragma once

#include <string>
#include <string_view>

// Whether the last element of `path` ends in "." and `ext` (lower case),
// in any letter case.
bool hasExtension(std::string_view path, std::string_view ext);
bool isPDF(std::string_view path);
std::string cleanName(std::string_view name);
