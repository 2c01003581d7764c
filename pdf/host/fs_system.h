// The few system calls that files.cpp and atomic.cpp are built on, one set
// per system: fs_posix.cpp or fs_win.cpp, chosen by CMake, so that the rules
// above them are written once for both.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files.h"

// "<what> <path>: <the system's text for the last failed call>". Asked
// right after the call, before anything else can change that error.
std::string systemFailure(std::string_view what, const std::string& path);

// Makes one folder whose parent exists. On failure `exists` tells whether
// something already has the name.
Failure createFolder(const std::string& path, bool& exists);

// InFile::open once the path is known to hold no zero byte.
std::unique_ptr<InFile> openForReading(const std::string& path, InFile::Error& error, std::string& text);

// A new file open for writing: the temporary file of one atomic write.
class NewFile {
 public:
  // Creates `path`, never opening anything that is already there and never
  // through a link. Nothing when that fails; `taken` then tells whether
  // something has the name, so that another name may be tried.
  static std::unique_ptr<NewFile> create(const std::string& path, bool& taken);
  virtual ~NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  virtual bool write(const char* p, size_t n) = 0;  // all n bytes
  virtual bool flush() = 0;                         // to the disk
  // Closes now; true when the close succeeded (or it was closed already).
  virtual bool close() = 0;

 protected:
  NewFile() = default;
};

bool removeFile(const std::string& path);
// Moves `from` over `to`, and has the system keep the move through a
// crash: the folder is flushed on Linux, the move written through on
// Windows.
bool replaceFile(const std::string& from, const std::string& to);

// Whether an open reader makes replaceFile fail (Windows): readers and the
// replace must then take turns.
extern const bool kReadersBlockReplace;

// The key of a per-file lock: the path, lower-cased where the system
// ignores letter case (Windows), so that two spellings of one file share a
// lock.
std::string lockKey(const std::string& path);
