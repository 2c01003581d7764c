// Path rules: pure text, nothing here asks the system. Paths are UTF-8
// text everywhere in the program.
#pragma once

#include <string>
#include <string_view>

// How a system writes paths. Windows takes either slash as a separator,
// starts a path with a volume ("C:", "\\host\share") and does not tell
// ASCII case apart in file names.
enum class PathStyle { posix, windows };

// The style and separator of the system the program runs on, set beside
// the system calls (fs_posix.cpp, fs_win.cpp). Every rule below follows
// that style unless told another.
extern const PathStyle kPathStyle;
extern const char kSep;

// The system calls take zero-terminated names: a path with a zero byte
// inside would name a different file than the text says.
inline bool hasZero(std::string_view path) { return path.find('\0') != std::string_view::npos; }

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool isSeparator(char c, PathStyle style = kPathStyle);
// Length of the volume prefix: "C:" or "\\host\share" (either slash) on
// Windows, none on Linux.
size_t volumeLength(std::string_view path, PathStyle style = kPathStyle);
bool isAbsolutePath(std::string_view path, PathStyle style = kPathStyle);
// Duplicate separators, "." and ".." resolved.
std::string cleanPath(std::string_view path, PathStyle style = kPathStyle);
std::string dirName(std::string_view path, PathStyle style = kPathStyle);
std::string baseName(std::string_view path, PathStyle style = kPathStyle);
std::string joinPath(std::string_view dir, std::string_view name, PathStyle style = kPathStyle);
// Whether `path` is `folder` or inside it, element by element (no text
// prefix such as "Zenvar PDF2" counts). Both should be real paths.
bool isWithin(std::string_view path, std::string_view folder, PathStyle style = kPathStyle);
