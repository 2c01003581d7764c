// File names that are not UTF-8. On Linux a name is any bytes (a Turkish
// name from an old archive is often ISO-8859-9: "Ders\xfd\xf0.pdf"), but
// the page holds text, and JSON carries only UTF-8. A byte that is not
// part of a well-formed UTF-8 sequence therefore travels to the page as a
// code point of its own in a private-use block, U+10FE80 + (byte - 0x80),
// and comes back to the same byte: the page can show, store and send such
// a path, and the host opens the file by its bytes. Valid UTF-8 passes
// unchanged either way.
#pragma once

#include <string>
#include <string_view>

// The page's form of a path (or name) the system gave.
std::string pathForPage(std::string_view bytes);
// The bytes a path text of the page stands for.
std::string pathFromPage(std::string_view text);
