// The few system calls that files.cpp and atomic.cpp are built on, one set
// per system: fs_posix.cpp or fs_win.cpp, chosen by CMake, so that the rules
// above them are written once for both.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files.h"

// The kind of the system's error `code`: errno on Linux, GetLastError() on
// Windows.
FailKind kindOfError(unsigned long code);

// The failure of the last failed call: its kind and "<what> <path>: <the
// system's text>". Asked right after the call, before anything else can
// change that error.
Fault systemFailure(std::string_view what, const std::string& path);

// Makes one folder whose parent exists. On failure `exists` tells whether
// something already has the name.
Failure createFolder(const std::string& path, bool& exists);

// The kind of a failed open for reading: a name that the system cannot
// take names no file there.
inline FailKind readKind(FailKind kind) { return kind == FailKind::badInput ? FailKind::missing : kind; }

// InFile::open once the path is known to hold no zero byte.
std::unique_ptr<InFile> openForReading(const std::string& path, InFile::Error& error, std::string& text);

// A new file open for writing: the temporary file of one atomic write.
class NewFile {
 public:
  // Creates `path`, never opening anything that is already there and never
  // through a link. Nothing when that fails: `fault` then says why, and
  // `taken` whether something has the name, so that another name may be
  // tried.
  static std::unique_ptr<NewFile> create(const std::string& path, bool& taken, Fault& fault);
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
Failure replaceFile(const std::string& from, const std::string& to);

// Whether an open reader makes replaceFile fail (Windows): readers and the
// replace must then take turns.
extern const bool kReadersBlockReplace;

// The key of a per-file lock: the path, lower-cased where the system
// ignores letter case (Windows), so that two spellings of one file share a
// lock.
std::string lockKey(const std::string& path);
