// What the program asks of the file system: entries, folders, whole-file
// and positioned reads. Paths are UTF-8 text everywhere in the program; on
// Windows every call into the system goes through the wide-character API.
// The system calls themselves are in fs_posix.cpp and fs_win.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// What kind of failure a file operation met, as far as the user can act on
// it: free some space, ask for the right to write, plug the stick back in,
// pick a smaller file or another name. The edge of the Host API turns the
// kind into a status and its Turkish sentence; below it nothing is worded
// for the user.
enum class FailKind {
  full,      // no space left on the disk (or the user's quota)
  refused,   // no right to write or read there, a read-only disk, a file held by another program
  missing,   // a folder on the way is not there (a removed stick, a deleted folder)
  tooLarge,  // larger than the file system (or a limit) allows for one file
  badInput,  // a name or path the system cannot take
  other,
};

// A failed file operation: its kind, and the operation, its path and the
// system's own description (for the record, not for the user).
struct Fault {
  FailKind kind = FailKind::other;
  std::string text;
};
// Nothing on success.
using Failure = std::optional<Fault>;

struct Entry {
  bool folder = false;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970
};
std::optional<Entry> examine(const std::string& path);  // follows links
// A regular file that can be opened for reading (links followed).
bool isRegularFile(const std::string& path);
// {"name", "path", "size"} of what is at `path`; an empty object where
// there is nothing or a folder.
nlohmann::json fileInfo(const std::string& path);
// {name, path} of a file the user named that may not be there or be no PDF
// (a stale shortcut, a stick taken out): the page's open of it says why.
nlohmann::json namedFile(const std::string& path);

Failure makeFolders(const std::string& path);
std::optional<std::string> readWhole(const std::string& path);

// The path made absolute against the working folder, by the rules of the
// system the program runs on.
std::optional<std::string> absolutePath(std::string_view path);
// The path with every link resolved (`/proc/self/root/...` included); the
// entry must exist.
std::optional<std::string> realPath(const std::string& path);

// UTF-8 text as a path of std::filesystem, and back.
std::filesystem::path fsPath(const std::string& utf8);
std::string pathText(const std::filesystem::path& path);

// A file opened for positioned reads; each system has its own kind.
class InFile {
 public:
  // Why an open failed: `missing` also for a folder, `refused` also for
  // what is no regular file (a FIFO, a device).
  using Error = FailKind;
  static std::unique_ptr<InFile> open(const std::string& path, Error& error, std::string& text);
  virtual ~InFile() = default;
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  uint64_t size() const { return size_; }
  int64_t mtime() const { return mtime_; }
  // Reads up to n bytes at offset; returns the count, or nothing on failure.
  virtual std::optional<size_t> readAt(uint64_t offset, char* buf, size_t n) = 0;

 protected:
  InFile() = default;
  uint64_t size_ = 0;
  int64_t mtime_ = 0;
};
