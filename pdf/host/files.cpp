#include "files.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "token.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyBuffer = 256 * 1024;
#ifdef _WIN32
constexpr int kReplaceAttempts = 40;
constexpr DWORD kReplacePauseMs = 25;
#endif

bool anySep(char c) { return c == '/' || c == '\\'; }

bool asciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Length of a Windows volume prefix: "C:" or "\\host\share" (either slash).
size_t windowsVolume(std::string_view p) {
  if (p.size() >= 2 && asciiAlpha(p[0]) && p[1] == ':') return 2;
  if (p.size() >= 3 && anySep(p[0]) && anySep(p[1]) && !anySep(p[2])) {
    size_t i = 2;
    while (i < p.size() && !anySep(p[i])) i++;  // host
    if (i >= p.size()) return i;
    i++;
    while (i < p.size() && !anySep(p[i])) i++;  // share
    return i;
  }
  return 0;
}

size_t volumeLength(std::string_view p) {
#ifdef _WIN32
  return windowsVolume(p);
#else
  (void)p;
  return 0;
#endif
}

// Decodes one UTF-8 sequence at s[i]; returns its length (1 for a stray byte)
// and the code point (or 0xFFFFFFFF for a stray byte).
size_t decodeAt(std::string_view s, size_t i, uint32_t& cp) {
  unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) { cp = 0xFFFFFFFF; return 1; }
  cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    unsigned char d = s[i + k];
    if ((d >> 6) != 2) { cp = 0xFFFFFFFF; return 1; }
    cp = (cp << 6) | (d & 0x3F);
  }
  return len;
}

// White space in the Unicode sense (the White_Space property).
bool unicodeSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    uint32_t cp;
    size_t n = decodeAt(s, 0, cp);
    if (!unicodeSpace(cp)) break;
    s.remove_prefix(n);
  }
  for (;;) {
    if (s.empty()) return s;
    size_t start = s.size() - 1;  // back up to the lead byte of the last sequence
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) >> 6) == 2) start--;
    uint32_t cp;
    size_t n = decodeAt(s, start, cp);
    if (start + n != s.size() || !unicodeSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

// The system calls take zero-terminated names: a path with a zero byte
// inside would name a different file than the text says.
bool hasZero(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool forbiddenNameChar(unsigned char c) {
  return c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// One lock per target path, so that two writers never share a .tmp file.
class TargetLocks {
  struct Entry {
    std::mutex m;
    int users = 0;
  };
  std::mutex m_;
  std::map<std::string, Entry> entries_;

 public:
  class Hold {
   public:
    Hold(TargetLocks& locks, std::string key) : locks_(locks), key_(std::move(key)) {
      {
        std::lock_guard<std::mutex> g(locks_.m_);
        entry_ = &locks_.entries_[key_];
        entry_->users++;
      }
      entry_->m.lock();
    }
    ~Hold() {
      entry_->m.unlock();
      std::lock_guard<std::mutex> g(locks_.m_);
      if (--entry_->users == 0) locks_.entries_.erase(key_);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    TargetLocks& locks_;
    std::string key_;
    Entry* entry_ = nullptr;
  };
};

std::string lockKey(const std::string& target) {
#ifdef _WIN32
  // File names on Windows compare without regard to case.
  std::wstring w = wide(target);
  CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
  return narrow(w);
#else
  return target;
#endif
}

#ifdef _WIN32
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

std::string failure(std::string_view what, const std::string& path, DWORD code = GetLastError()) {
  return std::string(what) + " " + path + ": " + systemText(code);
}

// A Win32 file handle owned for its scope.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE v) : h(v) {}
  ~Handle() { close(); }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!ok()) return true;
    BOOL r = CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    return r != 0;
  }
};

int64_t unixSeconds(FILETIME ft) {
  uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return int64_t(t / 10000000ULL) - 11644473600LL;
}
#else
std::string failure(std::string_view what, const std::string& path, int code = errno) {
  return std::string(what) + " " + path + ": " + std::strerror(code);
}

// A file descriptor owned for its scope.
struct Fd {
  int fd = -1;
  explicit Fd(int v) : fd(v) {}
  ~Fd() { close(); }
  bool ok() const { return fd >= 0; }
  bool close() {
    if (fd < 0) return true;
    int r = ::close(fd);
    fd = -1;
    return r == 0;
  }
};

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}
#endif

}  // namespace

#ifdef _WIN32
std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}
#endif

bool hasExtension(std::string_view path, std::string_view ext) {
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (anySep(c)) return false;
    if (c == '.') {
      std::string_view e = path.substr(i + 1);
      if (e.size() != ext.size()) return false;
      for (size_t k = 0; k < e.size(); k++)
        if (lower(e[k]) != ext[k]) return false;
      return true;
    }
  }
  return false;
}

bool isPDF(std::string_view path) { return hasExtension(path, "pdf"); }

namespace {

// Windows gives these names to devices, whatever extension follows and
// with trailing spaces ignored: a copy named "NUL.pdf" would go to the
// device, not into a file. They are made safe on every system, since a
// copy written on Linux may be carried to Windows.
bool deviceName(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* p : plain)
    if (stem == p) return true;
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
  std::string_view n = std::string_view(stem).substr(3);
  // COM1-COM9 and LPT1-LPT9, and the same with a superscript 1, 2 or 3.
  return (n.size() == 1 && n[0] >= '1' && n[0] <= '9') || n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3";
}

}  // namespace

std::string cleanName(std::string_view name) {
  // The last element, with Windows forms understood on every system: the
  // page may hand over a name typed or dropped on either.
  std::string_view s = name;
  while (!s.empty() && anySep(s.back())) s.remove_suffix(1);
  s.remove_prefix(windowsVolume(s));
  size_t cut = s.find_last_of("/\\");
  if (cut != std::string_view::npos) s.remove_prefix(cut + 1);
  std::string out(s.empty() ? std::string_view(".") : s);

  for (char& c : out)
    if (forbiddenNameChar(static_cast<unsigned char>(c))) c = '_';
  std::string_view t = trimUnicodeSpace(out);
  if (t.empty() || t == "." || t == "..") return "belge.pdf";
  std::string clean = deviceName(t) ? "_" : "";
  clean += t;
  return clean;
}

nlohmann::json fileInfo(const std::string& path) {
  auto e = examine(path);
  if (!e || e->folder) return nlohmann::json::object();
  return {{"name", baseName(path)}, {"path", path}, {"size", e->size}};
}

bool isSeparator(char c) {
#ifdef _WIN32
  return anySep(c);
#else
  return c == '/';
#endif
}

bool isAbsolutePath(std::string_view p) {
#ifdef _WIN32
  if (p.size() >= 3 && asciiAlpha(p[0]) && p[1] == ':' && anySep(p[2])) return true;
  return p.size() >= 2 && anySep(p[0]) && anySep(p[1]);
#else
  return !p.empty() && p[0] == '/';
#endif
}

std::string cleanPath(std::string_view path) {
  size_t vl = volumeLength(path);
  std::string vol(path.substr(0, vl));
#ifdef _WIN32
  for (char& c : vol)
    if (c == '/') c = '\\';
#endif
  std::string_view rest = path.substr(vl);
  bool rooted = !rest.empty() && isSeparator(rest[0]);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i])) i++;
    size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j])) j++;
    std::string_view el = rest.substr(i, j - i);
    i = j;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(el);
      continue;
    }
    parts.push_back(el);
  }
  std::string out = vol;
  if (rooted) out += kSep;
  for (size_t k = 0; k < parts.size(); k++) {
    if (k) out += kSep;
    out += parts[k];
  }
  if (parts.empty() && !rooted) out += '.';
  return out;
}

std::string dirName(std::string_view path) {
  size_t vl = volumeLength(path);
  size_t i = path.size();
  while (i > vl && !isSeparator(path[i - 1])) i--;
  std::string dir = cleanPath(path.substr(vl, i - vl));
  if (dir == "." && vl > 2) return std::string(path.substr(0, vl));
  return cleanPath(std::string(path.substr(0, vl)) + dir);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  path.remove_prefix(volumeLength(path));
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) i--;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, kSep);
  return std::string(path);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !isSeparator(out.back())) out += kSep;
  out += name;
  return out;
}

std::optional<std::string> absolutePath(std::string_view path) {
  if (path.empty()) return std::nullopt;
#ifdef _WIN32
  std::wstring w = wide(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::nullopt;
  std::wstring buf(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  return narrow(buf);
#else
  if (isAbsolutePath(path)) return cleanPath(path);
  std::vector<char> cwd(4096);
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return std::nullopt;
    cwd.resize(cwd.size() * 2);
  }
  return cleanPath(joinPath(cwd.data(), path));
#endif
}

std::optional<Entry> examine(const std::string& path) {
  if (hasZero(path)) return std::nullopt;
#ifdef _WIN32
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
    if (!h.ok() || !GetFileInformationByHandle(h.h, &bi)) return std::nullopt;
    e.folder = (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.size = (uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
    e.mtime = unixSeconds(bi.ftLastWriteTime);
  }
  return e;
#else
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Entry{S_ISDIR(st.st_mode), uint64_t(st.st_size), int64_t(st.st_mtime)};
#endif
}

Failure makeFolders(const std::string& path) {
  if (hasZero(path)) return "klasör oluşturulamadı: adında sıfır baytı var";
  if (auto e = examine(path)) {
    if (e->folder) return std::nullopt;
    return "klasör oluşturulamadı " + path + ": bu adda bir dosya var";
  }
  std::string parent = dirName(path);
  if (parent != path && parent != ".") {
    if (auto f = makeFolders(parent)) return f;
  }
#ifdef _WIN32
  if (!CreateDirectoryW(wide(path).c_str(), nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
      if (auto e = examine(path); e && e->folder) return std::nullopt;
    }
    return failure("klasör oluşturulamadı", path, code);
  }
#else
  if (::mkdir(path.c_str(), 0755) != 0) {
    int code = errno;
    if (code == EEXIST) {
      if (auto e = examine(path); e && e->folder) return std::nullopt;
    }
    return failure("klasör oluşturulamadı", path, code);
  }
#endif
  return std::nullopt;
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
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

// Writers of one target queue on its writer lock for the whole write. On
// Windows readers must also keep out of the replace step, where an open
// reader makes the rename fail; they wait on a second lock that the writer
// holds only around the rename. On Linux a rename never disturbs a reader,
// so readers take no lock at all.
namespace {
TargetLocks writerLocks;
#ifdef _WIN32
TargetLocks replaceLocks;
#endif
}  // namespace

std::optional<std::string> readStored(const std::string& path) {
#ifdef _WIN32
  TargetLocks::Hold hold(replaceLocks, lockKey(path));
#endif
  return readWhole(path);
}

void whileStored(const std::string& path, const std::function<void()>& read) {
#ifdef _WIN32
  TargetLocks::Hold hold(replaceLocks, lockKey(path));
#else
  (void)path;
#endif
  read();
}

namespace {

constexpr int kTemporaryAttempts = 8;
constexpr size_t kTemporaryPart = 12;
// A temporary file of a write in progress changes at least once per stall
// time-out of the server (a minute); one unchanged for this long is left
// from a write that was cut off (a kill, a power cut).
constexpr auto kStaleAge = std::chrono::minutes(10);

// The temporary file of one write: the target's name, a random part and
// ".tmp". Every write has its own, so that no two writers ever share one,
// even when one's target is named like the other's temporary file, and
// whatever was left at some name (a file, a folder) never stops a save.
std::string temporaryName(const std::string& target) {
  static std::atomic<uint64_t> counter{0};
  std::string part = randomToken().value_or(std::string(kTemporaryPart, '0') + std::to_string(++counter));
  return target + "." + part.substr(part.size() - kTemporaryPart) + ".tmp";
}

bool isTemporaryOf(std::string_view name, std::string_view targetName) {
  if (name.size() != targetName.size() + 1 + kTemporaryPart + 4) return false;
  if (name.substr(0, targetName.size()) != targetName || name[targetName.size()] != '.') return false;
  if (name.substr(name.size() - 4) != ".tmp") return false;
  for (char c : name.substr(targetName.size() + 1, kTemporaryPart))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

fs::path fsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// "<anything>.<12 hex digits>.tmp": a temporary file of writeAtomic.
bool isTemporaryName(std::string_view name) {
  if (name.size() < 1 + kTemporaryPart + 4 + 1 || name.substr(name.size() - 4) != ".tmp") return false;
  std::string_view part = name.substr(name.size() - 4 - kTemporaryPart, kTemporaryPart);
  if (name[name.size() - 4 - kTemporaryPart - 1] != '.') return false;
  for (char c : part)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Removes the regular files of `folder` that `ours` names and that have
// not changed for kStaleAge.
template <class Ours>
void removeStale(const std::string& folder, Ours ours) {
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::u8string u = it->path().filename().u8string();
    if (!ours(std::string_view(reinterpret_cast<const char*>(u.data()), u.size()))) continue;
    std::error_code e;
    if (!fs::is_regular_file(it->symlink_status(e))) continue;
    auto t = fs::last_write_time(it->path(), e);
    if (!e && now - t >= kStaleAge) fs::remove(it->path(), e);
  }
}

// No later write reuses the temporary file of a write that was cut off:
// the next write of the same target that succeeds removes those that have
// been left long enough not to belong to a write still under way.
void removeStaleTemporaries(const std::string& target) {
  std::string targetName = baseName(target);
  removeStale(dirName(target), [&](std::string_view name) { return isTemporaryOf(name, targetName); });
}

// `current`, when given, is asked once the body is in, before the replace;
// false discards the body and sets `refused`.
using Check = std::function<bool()>;

#ifdef _WIN32
// A reader outside the program (or a `file` reply in flight) may hold the
// target open for a moment; Windows refuses to replace an open file, so the
// rename is tried again for a while before it counts as failed.
bool replaceFile(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; attempt++) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD code = GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt >= kReplaceAttempts) {
      SetLastError(code);
      return false;
    }
    Sleep(kReplacePauseMs);
  }
}

Failure writeAndReplace(const std::string& target, const BodySource& body, const Check& current, bool& refused) {
  // A new file under a name of its own, never one that is already there: a
  // link planted at a known name could otherwise redirect the write.
  std::string tmp;
  std::wstring wtmp;
  Handle h(INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < kTemporaryAttempts && !h.ok(); attempt++) {
    tmp = temporaryName(target);
    wtmp = wide(tmp);
    h.h = CreateFileW(wtmp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A folder of that name answers "access denied".
    DWORD code = GetLastError();
    if (!h.ok() && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED) break;
  }
  if (!h.ok()) return failure("geçici dosya açılamadı", tmp);
  auto discard = [&](std::string text) -> Failure {
    h.close();
    DeleteFileW(wtmp.c_str());
    return text;
  };
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    Chunk c = body(buf.data(), buf.size());
    if (c.failure) return discard("gövde okunamadı (" + tmp + "): " + *c.failure);
    if (c.n == 0) break;
    for (size_t off = 0; off < c.n;) {
      DWORD w = 0;
      if (!WriteFile(h.h, buf.data() + off, DWORD(c.n - off), &w, nullptr)) return discard(failure("yazılamadı", tmp));
      off += w;
    }
  }
  if (!FlushFileBuffers(h.h)) return discard(failure("diske aktarılamadı", tmp));
  // No later write reuses this temporary name: it goes whenever the write
  // fails.
  if (!h.close()) return discard(failure("kapatılamadı", tmp));
  if (current && !current()) {
    refused = true;
    DeleteFileW(wtmp.c_str());
    return std::nullopt;
  }
  TargetLocks::Hold swap(replaceLocks, lockKey(target));
  if (!replaceFile(wtmp, wide(target))) {
    std::string text = failure("yeniden adlandırılamadı " + tmp + " ->", target);
    DeleteFileW(wtmp.c_str());
    return text;
  }
  return std::nullopt;
}
#else
Failure writeAndReplace(const std::string& target, const BodySource& body, const Check& current, bool& refused) {
  // A new file under a name of its own, made without following links and
  // never over what is already there: a link planted at a known name (in
  // a folder others can write to) could otherwise redirect the write.
  std::string tmp;
  Fd fd(-1);
  for (int attempt = 0; attempt < kTemporaryAttempts && !fd.ok(); attempt++) {
    tmp = temporaryName(target);
    fd.fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (!fd.ok() && errno != EEXIST) break;
  }
  if (!fd.ok()) return failure("geçici dosya açılamadı", tmp);
  auto discard = [&](std::string text) -> Failure {
    fd.close();
    ::unlink(tmp.c_str());
    return text;
  };
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    Chunk c = body(buf.data(), buf.size());
    if (c.failure) return discard("gövde okunamadı (" + tmp + "): " + *c.failure);
    if (c.n == 0) break;
    if (!writeAll(fd.fd, buf.data(), c.n)) return discard(failure("yazılamadı", tmp));
  }
  if (::fsync(fd.fd) != 0) return discard(failure("diske aktarılamadı", tmp));
  // No later write reuses this temporary name: it goes whenever the write
  // fails.
  if (!fd.close()) return discard(failure("kapatılamadı", tmp));
  if (current && !current()) {
    refused = true;
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) return discard(failure("yeniden adlandırılamadı " + tmp + " ->", target));
  // The rename itself lives in the folder: flush it too, so that a crash
  // right after the reply cannot bring back the old file (or none).
  Fd dir(::open(dirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.fd);
  return std::nullopt;
}
#endif

}  // namespace

namespace {

Failure writeLocked(const std::string& target, const BodySource& body, Folder folder, const Check& current,
                    bool& refused) {
  if (hasZero(target)) return "yazılamadı: dosya adında sıfır baytı var";
  TargetLocks::Hold writer(writerLocks, lockKey(target));
  if (folder == Folder::create) {
    if (auto f = makeFolders(dirName(target))) return f;
  }
  if (auto f = writeAndReplace(target, body, current, refused)) return f;
  if (!refused) removeStaleTemporaries(target);
  return std::nullopt;
}

}  // namespace

Failure writeAtomic(const std::string& target, const BodySource& body, Folder folder) {
  bool refused = false;
  return writeLocked(target, body, folder, {}, refused);
}

Failure writeAtomicIf(const std::string& target, const BodySource& body, const std::function<bool()>& current,
                      bool& refused) {
  refused = false;
  return writeLocked(target, body, Folder::create, current, refused);
}

void removeLeftovers(const std::string& folder) {
  removeStale(folder, [](std::string_view name) { return isTemporaryName(name) || name.starts_with(kStagedPrefix); });
}

std::optional<std::string> realPath(const std::string& path) {
  if (hasZero(path)) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(fsPath(path), ec);
  if (ec) return std::nullopt;
  std::u8string u = real.u8string();
  return std::string(u.begin(), u.end());
}

bool isWithin(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && isSeparator(folder.back())) folder.remove_suffix(1);
  if (path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); i++) {
#ifdef _WIN32
    // Windows' file names do not tell ASCII case apart.
    if (lower(path[i]) != lower(folder[i]) && !(isSeparator(path[i]) && isSeparator(folder[i]))) return false;
#else
    if (path[i] != folder[i]) return false;
#endif
  }
  return path.size() == folder.size() || isSeparator(path[folder.size()]) || isSeparator(folder.back());
}

bool isRegularFile(const std::string& path) {
  InFile::Error err;
  std::string text;
  return InFile::open(path, err, text) != nullptr;
}

std::unique_ptr<InFile> InFile::open(const std::string& path, Error& error, std::string& text) {
  error = Error::none;
  if (hasZero(path)) {
    error = Error::missing;
    text = "açılamadı: dosya adında sıfır baytı var";
    return nullptr;
  }
  std::unique_ptr<InFile> f(new InFile);
#ifdef _WIN32
  auto e = examine(path);
  if (e && e->folder) {
    error = Error::missing;
    text = path + ": bir klasör";
    return nullptr;
  }
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    switch (code) {
      case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME:
      case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME: case ERROR_INVALID_DRIVE:
        error = Error::missing; break;
      case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION:
        error = Error::denied; break;
      default: error = Error::other;
    }
    text = failure("açılamadı", path, code);
    return nullptr;
  }
  f->handle_ = h;
  if (GetFileType(h) != FILE_TYPE_DISK) {  // pipes, consoles, devices
    error = Error::denied;
    text = path + ": normal bir dosya değil";
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION bi;
  if (!GetFileInformationByHandle(h, &bi)) {
    error = Error::other;
    text = failure("okunamadı", path);
    return nullptr;
  }
  f->size_ = (uint64_t(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
  f->mtime_ = unixSeconds(bi.ftLastWriteTime);
#else
  // Non-blocking, so that a FIFO cannot hold the request until a writer
  // turns up; it is refused below with everything else that is no file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int code = errno;
    error = (code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG) ? Error::missing
            : (code == EACCES || code == EPERM)                          ? Error::denied
                                                                          : Error::other;
    text = failure("açılamadı", path, code);
    return nullptr;
  }
  f->fd_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = Error::other;
    text = failure("okunamadı", path);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    error = Error::missing;
    text = path + ": bir klasör";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = Error::denied;
    text = path + ": normal bir dosya değil";
    return nullptr;
  }
  f->size_ = uint64_t(st.st_size);
  f->mtime_ = int64_t(st.st_mtime);
#endif
  return f;
}

InFile::~InFile() {
#ifdef _WIN32
  if (handle_) CloseHandle(handle_);
#else
  if (fd_ >= 0) ::close(fd_);
#endif
}

std::optional<size_t> InFile::readAt(uint64_t offset, char* buf, size_t n) {
#ifdef _WIN32
  OVERLAPPED ov{};
  ov.Offset = DWORD(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = DWORD(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(handle_, buf, DWORD(n > 0x40000000 ? 0x40000000 : n), &got, &ov)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::nullopt;
  }
  return size_t(got);
#else
  for (;;) {
    ssize_t r = ::pread(fd_, buf, n, off_t(offset));
    if (r >= 0) return size_t(r);
    if (errno != EINTR) return std::nullopt;
  }
#endif
}
