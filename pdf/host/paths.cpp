/*
 * Takes paths apart and puts them together by scanning their characters, with the style passed in
 * deciding what separates elements. volumeLength measures the drive or share prefix first;
 * cleanPath, dirName and baseName then work on what follows it, so neither ".." nor the search for
 * a separator can cut into the volume. dirName hands its result to cleanPath, while joinPath and
 * baseName keep the spelling they were given.
 */
#include "paths.h"

#include <vector>

namespace {

bool asciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

}  // namespace

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

// The separator after the volume is not counted: "\\host\share\a" gives 12, so the rest starts
// with "\" and counts as rooted. A host without a share is all volume.
size_t volumeLength(std::string_view p, PathStyle style) {
  if (style != PathStyle::windows) return 0;
  auto sep = [](char c) { return isSeparator(c, PathStyle::windows); };
  if (p.size() >= 2 && asciiAlpha(p[0]) && p[1] == ':') return 2;
  if (p.size() >= 3 && sep(p[0]) && sep(p[1]) && !sep(p[2])) {
    size_t i = 2;
    while (i < p.size() && !sep(p[i])) i++;  // host
    if (i >= p.size()) return i;
    i++;
    while (i < p.size() && !sep(p[i])) i++;  // share
    return i;
  }
  return 0;
}

bool isAbsolutePath(std::string_view p, PathStyle style) {
  if (style == PathStyle::windows) {
    // "C:a" is not absolute: without the separator it depends on the drive's current folder.
    if (p.size() >= 3 && asciiAlpha(p[0]) && p[1] == ':' && isSeparator(p[2], style)) return true;
    return p.size() >= 2 && isSeparator(p[0], style) && isSeparator(p[1], style);
  }
  return !p.empty() && p[0] == '/';
}

std::string cleanPath(std::string_view path, PathStyle style) {
  const char sep = separator(style);
  size_t vl = volumeLength(path, style);
  std::string vol(path.substr(0, vl));
  for (char& c : vol)
    if (isSeparator(c, style)) c = sep;
  std::string_view rest = path.substr(vl);
  bool rooted = !rest.empty() && isSeparator(rest[0], style);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i], style)) i++;
    size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j], style)) j++;
    std::string_view el = rest.substr(i, j - i);
    i = j;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // ".." removes the element before it, is dropped at a root, and is kept where a relative
      // path climbs out: "a/../../b" becomes "../b", "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(el);
      continue;
    }
    parts.push_back(el);
  }
  std::string out = vol;
  if (rooted) out += sep;
  for (size_t k = 0; k < parts.size(); k++) {
    if (k) out += sep;
    out += parts[k];
  }
  if (parts.empty() && !rooted) out += '.';
  return out;
}

std::string dirName(std::string_view path, PathStyle style) {
  size_t vl = volumeLength(path, style);
  size_t i = path.size();
  while (i > vl && !isSeparator(path[i - 1], style)) i--;
  std::string dir = cleanPath(path.substr(vl, i - vl), style);
  // Only a share is longer than 2, a drive being exactly "C:". Going on would glue the "." to the
  // share's name.
  if (dir == "." && vl > 2) return std::string(path.substr(0, vl));
  return cleanPath(std::string(path.substr(0, vl)) + dir, style);
}

std::string baseName(std::string_view path, PathStyle style) {
  // Tested before the separators are stripped, since "/" is empty after that too but must give the
  // separator.
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(volumeLength(path, style));
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1], style)) i--;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, separator(style));
  return std::string(path);
}

std::string joinPath(std::string_view dir, std::string_view name, PathStyle style) {
  std::string out(dir);
  if (!out.empty() && !isSeparator(out.back(), style)) out += separator(style);
  out += name;
  return out;
}

bool isWithin(std::string_view path, std::string_view folder, PathStyle style) {
  // Windows' file names do not tell ASCII case apart, nor its two slashes.
  auto same = [style](char a, char b) {
    if (style != PathStyle::windows) return a == b;
    return asciiLower(a) == asciiLower(b) || (isSeparator(a, style) && isSeparator(b, style));
  };
  while (folder.size() > 1 && isSeparator(folder.back(), style)) folder.remove_suffix(1);
  if (path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); i++)
    if (!same(path[i], folder[i])) return false;
  // The character after the match must be a separator, so "/a/bc" is not within "/a/b". For the
  // root "/" the match itself ends in one.
  return path.size() == folder.size() || isSeparator(path[folder.size()], style) ||
         isSeparator(folder.back(), style);
}
