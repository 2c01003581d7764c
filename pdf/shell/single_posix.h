// The folder of the hand-off socket on Linux, apart so that tests can give
// it folders of their own.
#pragma once

#include <string>

// `runtimeDir` (XDG_RUNTIME_DIR) when it is a private folder of this user;
// else <tmpDir>/zenvar-pdf-<uid>, made private if missing; where that one is
// taken (another user's, open to others, a link), <appData>/.soket, with a
// line on standard error. Empty when none of them is private.
std::string handOffFolder(const std::string& appData, const std::string& runtimeDir, const std::string& tmpDir);
