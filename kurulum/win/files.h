// The files of an install.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text.h"

namespace kurulum {

// A gzip stream carried in the setup's data.
struct Payload {
  const unsigned char* data;
  size_t size;
};

// Creates `folder` with all missing parents.
Failure makeFolders(const std::string& folder);

// Decompresses `payload` into target + ".yeni", checking its CRC-32 and
// length, then moves it over `target` in one step: the old file stays as it
// was until the new one is complete, and stays when the move fails.
Failure unpack(Payload payload, const std::string& target);

// Reads the whole `source`, then writes it to `target`.
Failure copyFile(const std::string& source, const std::string& target);

// Deletes one file; the Win32 error, or ERROR_SUCCESS.
DWORD deleteFile(const std::string& path);

bool isFolder(const std::string& path);

// Removes `folder` with everything in it, ignoring failures. Links and
// junctions inside it are removed as links: what they point to stays.
void removeTree(const std::string& folder);

// Removes `folder` when it is empty; anything else leaves it.
void removeFolderIfEmpty(const std::string& folder);

// The path of the running executable; empty when it cannot be found.
std::string ownPath();

// An environment variable, empty when unset.
std::string environment(const wchar_t* name);

}  // namespace kurulum
