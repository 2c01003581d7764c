// File rules behind the Host API: names, paths, atomic writes, reading.
// Paths are UTF-8 text everywhere in the program; on Windows every call
// into the system goes through the wide-character API.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Failure text, or nothing on success.
using Failure = std::optional<std::string>;

#ifdef _WIN32
inline constexpr char kSep = '\\';
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
#else
inline constexpr char kSep = '/';
#endif

// A request body as it arrives: fills up to `cap` bytes, returns how many
// (0 at the end) or a failure.
struct Chunk {
  size_t n = 0;
  Failure failure;
};
using BodySource = std::function<Chunk(char* buf, size_t cap)>;

// Whether the last element of `path` ends in "." and `ext` (lower case),
// in any letter case.
bool hasExtension(std::string_view path, std::string_view ext);
bool isPDF(std::string_view path);
std::string cleanName(std::string_view name);
nlohmann::json fileInfo(const std::string& path);
// Whether writeAtomic makes the target's folder (with its parents) first.
enum class Folder { create, mustExist };
Failure writeAtomic(const std::string& target, const BodySource& body, Folder folder = Folder::create);
// writeAtomic that replaces the target only while `current()` answers true,
// asked under the write's lock once the whole body is in: no other write of
// the target can come between that answer and the replace. When it answers
// false nothing is replaced, `refused` is set and nothing is returned.
Failure writeAtomicIf(const std::string& target, const BodySource& body, const std::function<bool()>& current,
                      bool& refused);
// Reads a file that writeAtomic writes, never while a write of it is under
// way: on Windows an open reader would make the replacing rename fail.
std::optional<std::string> readStored(const std::string& path);
// Runs `read`, which reads the stored file at `path` in its own way, under
// the same rule as readStored.
void whileStored(const std::string& path, const std::function<void()>& read);

// Path helpers, by the rules of the system the program runs on.
bool isSeparator(char c);
bool isAbsolutePath(std::string_view path);
std::string cleanPath(std::string_view path);  // duplicate separators, "." and ".." resolved
std::string dirName(std::string_view path);
std::string baseName(std::string_view path);
std::string joinPath(std::string_view dir, std::string_view name);
std::optional<std::string> absolutePath(std::string_view path);
// The path with every link resolved (`/proc/self/root/...` included); the
// entry must exist.
std::optional<std::string> realPath(const std::string& path);
// Whether `path` is `folder` or inside it, element by element (no text
// prefix such as "Zenvar PDF2" counts). Both should be real paths.
bool isWithin(std::string_view path, std::string_view folder);

// Imports are written under this prefix in their folder, then renamed.
inline constexpr std::string_view kStagedPrefix = ".gelen-";
// Removes what cut-off writes left in `folder` (writeAtomic's temporary
// files and staged imports) once nothing has changed them for ten minutes.
void removeLeftovers(const std::string& folder);

Failure makeFolders(const std::string& path);
std::optional<std::string> readWhole(const std::string& path);

struct Entry {
  bool folder = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970
};
std::optional<Entry> examine(const std::string& path);  // follows links
// A regular file that can be opened for reading (links followed).
bool isRegularFile(const std::string& path);

// A file opened for positioned reads.
class InFile {
 public:
  enum class Error { none, missing, denied, other };
  static std::unique_ptr<InFile> open(const std::string& path, Error& error, std::string& text);
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  uint64_t size() const { return size_; }
  int64_t mtime() const { return mtime_; }
  // Reads up to n bytes at offset; returns the count, or nothing on failure.
  std::optional<size_t> readAt(uint64_t offset, char* buf, size_t n);

 private:
  InFile() = default;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  uint64_t size_ = 0;
  int64_t mtime_ = 0;
};
