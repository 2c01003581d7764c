// Shortcut files through the Windows Script Host shell object.
#pragma once

#include <string>

#include "text.h"

namespace kurulum {

// Makes or replaces the shortcut `file` that starts `target` without
// arguments in `folder`.
Failure shortcut(const std::string& file, const std::string& target, const std::string& folder);

}  // namespace kurulum
