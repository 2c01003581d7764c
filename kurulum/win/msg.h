// The setup's whole user interface: one modal message box per question or
// report, captioned "Zenvar PDF Kurulum", with no owner window.
#pragma once

#include <string_view>

namespace kurulum {

// Shows `text` with `flags` (MsgFlags) and MB_SETFOREGROUND; returns the id
// of the button that was pressed.
int msg(std::string_view text, unsigned flags);

}  // namespace kurulum
