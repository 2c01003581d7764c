// The file system calls on Windows (fs_system.h), all through the
// wide-character API.
#include <windows.h>

#include "files.h"
#include "fs_system.h"
#include "paths.h"
#include "wide.h"

// Declared extern in the headers, so these have external linkage.
const PathStyle kPathStyle = PathStyle::windows;
const char kSep = '\\';
// Windows refuses to replace a file that is open.
const bool kReadersBlockReplace = true;

namespace {

constexpr int kReplaceAttempts = 40;
// ERROR_DISK_QUOTA_EXCEEDED, which the cross compiler's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kReplacePauseMs = 25;

// FormatMessageW allocates the buffer itself and stores its address in `buf`, which is why a
// pointer to the pointer is passed and LocalFree must release it. A code without a system message
// yields "hata " and the number. System messages end in a line break, which is trimmed so that the
// text can stand inside a longer line.
std::string systemText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n ? narrow(std::wstring_view(buf, n)) : "hata " + std::to_string(code);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

Fault systemFailure(std::string_view what, const std::string& path, DWORD code) {
  return {kindOfError(code), std::string(what) + " " + path + ": " + systemText(code)};
}

// A Win32 file handle owned for its scope.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE v) : h(v) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
  // Marks the handle invalid even when CloseHandle fails, so the destructor cannot close the same
  // value twice; by then the system may have given it to another object.
  bool close() {
    if (!ok()) return true;
    BOOL r = CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    return r != 0;
  }
};

// FILETIME counts 100 ns ticks from 1601. Dividing by 10,000,000 gives seconds, and 11644473600 is
// the number of seconds from 1601 to 1970: 116444736010000000 ticks become 11644473601 and then 1.
int64_t unixSeconds(FILETIME ft) {
  uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return int64_t(t / 10000000ULL) - 11644473600LL;
}

// A file opened for positioned reads.
class WinFile final : public InFile {
 public:
  explicit WinFile(HANDLE h) : handle_(h) {}
  // Separate from the constructor because openForReading hands the handle over first and asks for
  // these details afterwards.
  void describe(const BY_HANDLE_FILE_INFORMATION& bi) {
    size_ = (uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
    mtime_ = unixSeconds(bi.ftLastWriteTime);
  }

  // The OVERLAPPED carries the position, so a read does not depend on where an earlier one ended.
  // An offset of 5 GiB (0x140000000) splits into high 1 and low 0x40000000. One call asks for at
  // most 1 GiB, since the count is a DWORD, so a result shorter than `n` is not by itself the end
  // of the file.
  std::optional<size_t> readAt(uint64_t offset, char* buf, size_t n) override {
    OVERLAPPED ov{};
    ov.Offset = DWORD(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_.h, buf, DWORD(n > 0x40000000 ? 0x40000000 : n), &got, &ov)) {
      // Reading at or past the end is reported as an error when an offset is given; it becomes 0
      // bytes, as pread answers.
      if (GetLastError() == ERROR_HANDLE_EOF) return 0;
      return std::nullopt;
    }
    return size_t(got);
  }

 private:
  Handle handle_;
};

class WinNewFile final : public NewFile {
 public:
  explicit WinNewFile(HANDLE h) : handle_(h) {}

  bool write(const char* p, size_t n) override {
    for (size_t off = 0; off < n;) {
      DWORD w = 0;
      if (!WriteFile(handle_.h, p + off, DWORD(n - off), &w, nullptr)) return false;
      off += w;
    }
    return true;
  }
  bool flush() override { return FlushFileBuffers(handle_.h) != 0; }
  bool close() override { return handle_.close(); }

 private:
  Handle handle_;
};

}  // namespace

FailKind kindOfError(unsigned long code) {
  switch (code) {
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: case kDiskQuotaExceeded:
      return FailKind::full;
    // A file open in another program answers a sharing or lock violation.
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: case ERROR_NETWORK_ACCESS_DENIED:
      return FailKind::refused;
    // ERROR_NOT_READY: a drive without its medium; the others a folder, a
    // drive or a share that is not there.
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME: case ERROR_NOT_READY: case ERROR_DEV_NOT_EXIST:
    case ERROR_DIRECTORY:
      return FailKind::missing;
    case ERROR_FILE_TOO_LARGE:
      return FailKind::tooLarge;
    case ERROR_INVALID_NAME: case ERROR_FILENAME_EXCED_RANGE: case ERROR_BAD_PATHNAME:
      return FailKind::badInput;
    default:
      return FailKind::other;
  }
}

Fault systemFailure(std::string_view what, const std::string& path) {
  return systemFailure(what, path, GetLastError());
}

std::optional<Entry> examine(const std::string& path) {
  // c_str() would end at the zero byte, and a different, shorter path would be examined.
  if (hasZero(path)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &d)) return std::nullopt;
  Entry e;
  e.folder = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  e.size = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  e.mtime = unixSeconds(d.ftLastWriteTime);
  if ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !e.folder) {
    // A link: report what it points to, as the stat of other systems does.
    Handle h(CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION bi;
    // No access rights are needed to query details, and without FILE_FLAG_OPEN_REPARSE_POINT the
    // open follows the link. A link whose target cannot be opened therefore counts as nothing
    // there.
    if (!h.ok() || !GetFileInformationByHandle(h.h, &bi)) return std::nullopt;
    e.folder = (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.size = (uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
    e.mtime = unixSeconds(bi.ftLastWriteTime);
  }
  return e;
}

std::optional<std::string> absolutePath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::wstring w = wide(path);
  // With no buffer the call returns the size including the final zero; the second call returns the
  // length without it. For `C:\a` that is 5, then 4. A second result that does not fit means the
  // answer grew in between, for instance through a change of the current folder, and is given up.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::nullopt;
  std::wstring buf(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  return narrow(buf);
}

Failure createFolder(const std::string& path, bool& exists) {
  if (CreateDirectoryW(wide(path).c_str(), nullptr)) return std::nullopt;
  DWORD code = GetLastError();
  exists = code == ERROR_ALREADY_EXISTS;
  return systemFailure("klasör oluşturulamadı", path, code);
}

std::unique_ptr<InFile> openForReading(const std::string& path, InFile::Error& error, std::string& text) {
  using Error = InFile::Error;
  // Opening a folder as a file fails as "access denied": it is told apart
  // first.
  auto e = examine(path);
  if (e && e->folder) {
    error = Error::missing;
    text = path + ": bir klasör";
    return nullptr;
  }
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fault f = systemFailure("açılamadı", path);
    error = readKind(f.kind);
    text = std::move(f.text);
    return nullptr;
  }
  auto f = std::make_unique<WinFile>(h);
  if (GetFileType(h) != FILE_TYPE_DISK) {  // pipes, consoles, devices
    error = Error::refused;
    text = path + ": normal bir dosya değil";
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION bi;
  if (!GetFileInformationByHandle(h, &bi)) {
    Fault fault = systemFailure("okunamadı", path);
    error = readKind(fault.kind);
    text = std::move(fault.text);
    return nullptr;
  }
  f->describe(bi);
  return f;
}

std::unique_ptr<NewFile> NewFile::create(const std::string& path, bool& taken, Fault& fault) {
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) return std::make_unique<WinNewFile>(h);
  // A folder of that name answers "access denied".
  DWORD code = GetLastError();
  taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED;
  fault = systemFailure("geçici dosya açılamadı", path, code);
  // A name too long for the system answers "path not found" (Wine: "file
  // not found") though its folder is there: then the name is at fault, not
  // a missing folder.
  if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
    if (auto folder = examine(dirName(path)); folder && folder->folder) fault.kind = FailKind::badInput;
  }
  return nullptr;
}

bool removeFile(const std::string& path) { return DeleteFileW(wide(path).c_str()) != 0; }

// A reader outside the program (or a `file` reply in flight) may hold the
// target open for a moment; Windows refuses to replace an open file, so the
// rename is tried again for a while before it counts as failed.
Failure replaceFile(const std::string& from, const std::string& to) {
  std::wstring wfrom = wide(from), wto = wide(to);
  for (int attempt = 0;; attempt++) {
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return std::nullopt;
    DWORD code = GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt >= kReplaceAttempts) {
      std::string what = "yeniden adlandırılamadı " + from + " ->";
      // A folder at the target's name answers "access denied" too, though
      // no right is missing: it is told apart as the other systems do.
      if (auto e = examine(to); code == ERROR_ACCESS_DENIED && e && e->folder)
        return Fault{FailKind::other, what + " " + to + ": bir klasör"};
      return systemFailure(what, to, code);
    }
    Sleep(kReplacePauseMs);
  }
}

std::string lockKey(const std::string& path) {
  // File names on Windows compare without regard to case.
  std::wstring w = wide(path);
  // Works in place on the counted length. Letter case is all that is folded here, so paths should
  // already be in one form when they become keys.
  CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
  return narrow(w);
}
