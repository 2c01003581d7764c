// The WebView2 runtimes of this Windows machine, read from its registry and
// environment by the rule of webview_find.h. Shared by the program, which
// loads the first that starts, and the setup, which only asks whether there
// is one.
#pragma once

#include <string>
#include <vector>

#include "webview_find.h"

namespace webview2 {

// The runtimes whose library exists for a program of `arch` ("x64", "x86"),
// best first.
std::vector<Runtime> machineRuntimes(const std::string& arch);

}  // namespace webview2
