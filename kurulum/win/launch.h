// Starting other programs without waiting for them; failures are ignored.
#pragma once

#include <string>

namespace kurulum {

// Opens `address` with the user's default handler (rundll32
// url.dll,FileProtocolHandler).
void openURL(const std::string& address);

// Starts `program` without arguments in `folder`.
void startProgram(const std::string& program, const std::string& folder);

// Runs `commandLine` through the program `cmd` with a hidden window, in the
// user's temporary folder.
void startHiddenCmd(const std::string& commandLine);

}  // namespace kurulum
