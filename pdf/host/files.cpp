#include "files.h"

#include "fs_system.h"
#include "paths.h"
#include "rawpath.h"

namespace fs = std::filesystem;

// The char8_t text marks the bytes as UTF-8; from a plain string, Windows would decode them in its
// narrow code page.
fs::path fsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string pathText(const fs::path& path) {
  std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

nlohmann::json fileInfo(const std::string& path) {
  auto e = examine(path);
  if (!e || e->folder) return nlohmann::json::object();
  return {{"name", pathForPage(baseName(path))}, {"path", pathForPage(path)}, {"size", e->size}};
}

nlohmann::json namedFile(const std::string& path) {
  return {{"name", pathForPage(baseName(path))}, {"path", pathForPage(path)}};
}

bool isRegularFile(const std::string& path) {
  InFile::Error err;
  std::string text;
  return InFile::open(path, err, text) != nullptr;
}

Failure makeFolders(const std::string& path) {
  if (hasZero(path)) return Fault{FailKind::badInput, "klasör oluşturulamadı: adında sıfır baytı var"};
  if (auto e = examine(path)) {
    if (e->folder) return std::nullopt;
    // As the system says of a path through a file: the folder is not there.
    return Fault{FailKind::missing, "klasör oluşturulamadı " + path + ": bu adda bir dosya var"};
  }
  std::string parent = dirName(path);
  if (parent != path && parent != ".") {
    if (auto f = makeFolders(parent)) return f;
  }
  bool exists = false;
  Failure f = createFolder(path, exists);
  // Another writer may have made it since it was examined above.
  if (f && exists) {
    if (auto e = examine(path); e && e->folder) return std::nullopt;
  }
  return f;
}

std::optional<std::string> readWhole(const std::string& path) {
  InFile::Error err;
  std::string text;
  auto f = InFile::open(path, err, text);
  if (!f) return std::nullopt;
  std::string out;
  out.resize(size_t(f->size()));
  size_t got = 0;
  while (got < out.size()) {
    auto n = f->readAt(got, out.data() + got, out.size() - got);
    if (!n) return std::nullopt;
    // The file ended before its reported size; the result is cut to what was read.
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

std::optional<std::string> realPath(const std::string& path) {
  if (hasZero(path)) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(fsPath(path), ec);
  if (ec) return std::nullopt;
  return pathText(real);
}

std::unique_ptr<InFile> InFile::open(const std::string& path, Error& error, std::string& text) {
  error = Error::other;
  if (hasZero(path)) {
    error = Error::missing;
    text = "açılamadı: dosya adında sıfır baytı var";
    return nullptr;
  }
  return openForReading(path, error, text);
}
