// The file system calls on Linux (fs_system.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app.h"
#include "fd.h"
#include "files.h"
#include "fs_system.h"
#include "paths.h"

// Declared extern in the headers, so these have external linkage.
const PathStyle kPathStyle = PathStyle::posix;
const char kSep = '/';
// A rename never disturbs a reader here.
const bool kReadersBlockReplace = false;

namespace {

Fault systemFailure(std::string_view what, const std::string& path, int code) {
  return {kindOfError(unsigned(code)), std::string(what) + " " + path + ": " + std::strerror(code)};
}

// A file opened for positioned reads.
class PosixFile final : public InFile {
 public:
  PosixFile(int fd, const struct stat& st) : fd_(fd) {
    size_ = uint64_t(st.st_size);
    mtime_ = int64_t(st.st_mtime);
  }

  std::optional<size_t> readAt(uint64_t offset, char* buf, size_t n) override {
    for (;;) {
      ssize_t r = ::pread(fd_.fd, buf, n, off_t(offset));
      if (r >= 0) return size_t(r);
      if (errno != EINTR) return std::nullopt;
    }
  }

 private:
  Fd fd_;
};

// A large body goes to the disk while it arrives, a few MiB at a time: the
// writing of each piece starts as soon as it is complete, and the one
// before it is waited for. The flush before the rename then finds little
// left to write, and the page cache never holds more than two pieces of
// the file unwritten. The flush still decides: this only moves work ahead.
constexpr off_t kWriteBehind = 8 << 20;

class PosixNewFile final : public NewFile {
 public:
  explicit PosixNewFile(int fd) : fd_(fd) {}

  bool write(const char* p, size_t n) override {
    while (n > 0) {
      ssize_t w = ::write(fd_.fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += w;
      n -= size_t(w);
      written_ += w;
    }
    if (written_ - started_ >= kWriteBehind) writeBehind();
    return true;
  }
  bool flush() override { return ::fsync(fd_.fd) == 0; }
  bool close() override { return fd_.close(); }

 private:
  void writeBehind() {
    // Failures change nothing: fsync reports them in the end.
    ::sync_file_range(fd_.fd, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
    if (started_ > waited_)
      ::sync_file_range(fd_.fd, waited_, started_ - waited_,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    waited_ = started_;
    started_ = written_;
  }

  Fd fd_;
  // Bytes written; where the piece being filled starts; where the first
  // piece not yet waited for starts.
  off_t written_ = 0, started_ = 0, waited_ = 0;
};

}  // namespace

FailKind kindOfError(unsigned long code) {
  switch (code) {
    case ENOSPC: case EDQUOT:
      return FailKind::full;
    case EACCES: case EPERM: case EROFS: case ETXTBSY:
      return FailKind::refused;
    // ENOTDIR: something on the way is a file, not the folder it should be.
    case ENOENT: case ENOTDIR: case ENODEV: case ENXIO:
      return FailKind::missing;
    case EFBIG: case EOVERFLOW:
      return FailKind::tooLarge;
    // EILSEQ and EINVAL: a name that the file system cannot hold (vfat,
    // NTFS sticks refuse some characters).
    case ENAMETOOLONG: case EILSEQ: case EINVAL:
      return FailKind::badInput;
    default:
      return FailKind::other;
  }
}

Fault systemFailure(std::string_view what, const std::string& path) {
  return systemFailure(what, path, errno);
}

std::optional<Entry> examine(const std::string& path) {
  if (hasZero(path)) return std::nullopt;
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Entry{S_ISDIR(st.st_mode), uint64_t(st.st_size), int64_t(st.st_mtime)};
}

std::optional<std::string> absolutePath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  if (isAbsolutePath(path)) return cleanPath(path);
  std::vector<char> cwd(4096);
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return std::nullopt;
    cwd.resize(cwd.size() * 2);
  }
  return cleanPath(joinPath(cwd.data(), path));
}

Failure createFolder(const std::string& path, bool& exists) {
  if (::mkdir(path.c_str(), isPrivateData(path) ? 0700 : 0755) == 0) return std::nullopt;
  exists = errno == EEXIST;
  return systemFailure("klasör oluşturulamadı", path);
}

std::unique_ptr<InFile> openForReading(const std::string& path, InFile::Error& error, std::string& text) {
  using Error = InFile::Error;
  // Non-blocking, so that a FIFO cannot hold the request until a writer
  // turns up; it is refused below with everything else that is no file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) {
    Fault f = systemFailure("açılamadı", path);
    error = readKind(f.kind);
    text = std::move(f.text);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) {
    Fault f = systemFailure("okunamadı", path);
    error = readKind(f.kind);
    text = std::move(f.text);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    error = Error::missing;
    text = path + ": bir klasör";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = Error::refused;
    text = path + ": normal bir dosya değil";
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd.release(), st);
}

std::unique_ptr<NewFile> NewFile::create(const std::string& path, bool& taken, Fault& fault) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, isPrivateData(path) ? 0600 : 0666);
  if (fd >= 0) return std::make_unique<PosixNewFile>(fd);
  taken = errno == EEXIST;
  fault = systemFailure("geçici dosya açılamadı", path);
  return nullptr;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

Failure replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemFailure("yeniden adlandırılamadı " + from + " ->", to);
  // The rename itself lives in the folder: flush it too, so that a crash
  // right after the reply cannot bring back the old file (or none).
  Fd dir(::open(dirName(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.fd);
  return std::nullopt;
}

std::string lockKey(const std::string& path) { return path; }
