#pragma once

namespace kurulum {

// Installs Zenvar PDF for the current user; talks to the user only through
// message boxes.
void install();

// Removes what install made; talks to the user only through message boxes.
void uninstall();

}  // namespace kurulum
