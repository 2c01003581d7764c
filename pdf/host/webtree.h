// The page tree carried inside the program (generated at build time).
#pragma once

#include <span>

struct WebFile {
  const char* name;  // served path without the leading '/', e.g. "lib/pdf.min.js"
  const unsigned char* begin;
  const unsigned char* end;
};

std::span<const WebFile> webTree();
