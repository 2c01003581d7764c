// msg through MessageBoxW. user32 is loaded on first use: the setup needs
// nothing else of it.
#include <windows.h>

#include "../rules/texts.h"
#include "msg.h"
#include "text.h"

namespace kurulum {

namespace {

using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

MessageBoxFn messageBox() {
  static MessageBoxFn fn = [] {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    return user32 ? reinterpret_cast<MessageBoxFn>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")))
                  : nullptr;
  }();
  return fn;
}

}  // namespace

int msg(std::string_view text, unsigned flags) {
  MessageBoxFn box = messageBox();
  if (!box) return 0;
  auto wtext = u16(text);
  auto wcaption = u16(kCaption);
  return box(nullptr, wtext ? wtext->c_str() : nullptr, wcaption->c_str(), flags | MB_SETFOREGROUND);
}

}  // namespace kurulum
