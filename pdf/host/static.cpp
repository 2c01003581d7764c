/*
 * Answers page requests from the files built into the program. serveStatic looks the path up in
 * webTree by exact name and takes the content type from the extension. serveContent then gets a
 * callback that copies out the bytes; an unknown name ends in a 404.
 */
#include "static.h"

#include <cstring>

#include "ranges.h"
#include "webtree.h"

std::string_view contentTypeFor(std::string_view name) {
  struct Type {
    std::string_view ext, type;
  };
  static const Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a folder: "lib.v2/readme" has its dot at 3 and slash at
  // 6, so no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const Type& t : types)
    if (t.ext == ext) return t.type;
  return "application/octet-stream";
}

void serveStatic(Reply& r, const Request& req) {
  r.set("Cache-Control", "no-cache");
  // The path must not be empty: substr(1) would then throw.
  std::string_view name = std::string_view(req.path).substr(1);
  if (name.empty()) name = "index.html";
  for (const WebFile& f : webTree()) {
    if (name != f.name) continue;
    const unsigned char* data = f.begin;
    uint64_t size = uint64_t(f.end - f.begin);
    serveContent(r, req, size, std::nullopt, contentTypeFor(name),
                 [data, size](uint64_t off, char* buf, size_t n) -> std::optional<size_t> {
                   // Past the end, size - off would wrap round to a huge count.
                   if (off >= size) return 0;
                   size_t k = size_t(std::min<uint64_t>(n, size - off));
                   std::memcpy(buf, data + off, k);
                   return k;
                 });
    return;
  }
  plainText(r, 404, "bulunamadı\n");
}
