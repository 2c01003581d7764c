// Where the install puts things, computed from the environment of the run.
#pragma once

#include <string>

namespace kurulum {

// The install folder; empty when LOCALAPPDATA is not set.
std::string installDir();
std::string programPath(const std::string& installFolder);
std::string uninstallerPath(const std::string& installFolder);
std::string startMenu();
std::string desktop();
// The application's own data folder, %APPDATA%\Zenvar PDF (the user's home
// folder instead of APPDATA when that is not set, as the application does).
std::string appDataDir();
// The folder of the window's web view profile ("webview" inside it); empty
// when LOCALAPPDATA is not set.
std::string webViewHome();

// True when the machine is x64 (a 32-bit setup on 64-bit Windows sees
// PROCESSOR_ARCHITEW6432).
bool is64();

}  // namespace kurulum
