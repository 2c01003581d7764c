// The registry below HKEY_CURRENT_USER, and the WebView2 runtime lookup.
#pragma once

#include <string>
#include <vector>

#include "../rules/entries.h"
#include "text.h"

namespace kurulum {

// Creates the key `path` (with any missing parents) and writes `values`;
// stops at the first failing write, keeping the values written before it.
Failure setKey(const std::string& path, const std::vector<RegValue>& values);

// Removes the key `path` with everything under it, innermost keys first.
// Failures are ignored; a missing key is left alone.
void delTree(const std::string& path);

// Deletes one value of the key `path`, if the key opens; failures ignored.
void deleteValue(const std::string& path, const std::string& name);

// True when a WebView2 runtime is installed for a program of `arch` ("x64",
// "x86"): the same lookup as the program's own, so the setup never says
// yes to a runtime that the program then cannot find.
bool hasWebView2(const std::string& arch);

}  // namespace kurulum
