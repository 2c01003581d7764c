// Telling whether the system's default PDF program is this program, from
// what the system answers: the desktop entry `xdg-mime` names on Linux, the
// program file of the ".pdf" association on Windows.
#pragma once

#include <string_view>

// `xdg-mime query default application/pdf` printed this.
bool isOurDesktopEntry(std::string_view answer);

// The ".pdf" association's program file (a full path or a bare name).
bool isOurProgram(std::string_view exePath);
