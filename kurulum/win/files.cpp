#include "files.h"

#include <zlib.h>

#include <vector>

#include "../rules/texts.h"
#include "handles.h"

namespace kurulum {

namespace {

Failure lastError() { return systemError(GetLastError()); }

Failure writeAll(HANDLE file, const unsigned char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size), done = 0;
    if (!WriteFile(file, data, chunk, &done, nullptr)) return lastError();
    data += done;
    size -= done;
  }
  return {};
}

// The fixed start of a gzip member: magic bytes and the deflate method.
bool gzipHeader(Payload p) { return p.size >= 18 && p.data[0] == 0x1f && p.data[1] == 0x8b && p.data[2] == 8; }

// Inflates the whole member into `file`. zlib checks the CRC-32 and the
// length of the trailer before it reports the end of the stream.
Failure inflateInto(Payload payload, HANDLE file) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::string(kPayloadDamaged);
  z.next_in = const_cast<Bytef*>(payload.data);
  z.avail_in = static_cast<uInt>(payload.size);
  std::vector<unsigned char> out(1u << 18);
  int rc = Z_OK;
  Failure failure;
  while (rc == Z_OK && !failure) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_OK || rc == Z_STREAM_END) failure = writeAll(file, out.data(), out.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (failure) return failure;
  return rc == Z_STREAM_END ? Failure{} : std::string(kPayloadDamaged);
}

std::wstring yeniPath(const std::wstring& target) { return target + L".yeni"; }

// The length of the part of a path that exists or not but cannot be made:
// the drive ("C:") or the server and share of a UNC path (\\server\share).
size_t rootLength(const std::wstring& w) {
  size_t from = 0;
  if (w.rfind(L"\\\\", 0) == 0) from = w.find_first_of(L"\\/", 2) + 1;
  size_t end = from == 0 && w.rfind(L"\\\\", 0) == 0 ? std::wstring::npos : w.find_first_of(L"\\/", from);
  return end == std::wstring::npos ? w.size() : end;
}

}  // namespace

Failure makeFolders(const std::string& folder) {
  auto wfolder = u16(folder);
  if (!wfolder || wfolder->empty()) return std::string(kBadText);
  const std::wstring& w = *wfolder;
  for (size_t i = rootLength(w) + 1; i <= w.size(); i++) {
    if (i < w.size() && w[i] != L'\\' && w[i] != L'/') continue;
    std::wstring part = w.substr(0, i);
    if (part.back() == L':' || GetFileAttributesW(part.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return lastError();
  }
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return lastError();
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return systemError(ERROR_DIRECTORY);
  return {};
}

Failure unpack(Payload payload, const std::string& target) {
  auto wtarget = u16(target);
  if (!wtarget) return std::string(kBadText);
  if (!gzipHeader(payload)) return std::string(kPayloadDamaged);
  std::wstring temp = yeniPath(*wtarget);
  FileHandle file(CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return lastError();
  if (Failure f = inflateInto(payload, file.get())) {
    file.reset();
    DeleteFileW(temp.c_str());
    return f;
  }
  if (!FlushFileBuffers(file.get()) || !file.reset()) return lastError();
  if (!MoveFileExW(temp.c_str(), wtarget->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Failure f = lastError();
    DeleteFileW(temp.c_str());
    return f;
  }
  return {};
}

Failure copyFile(const std::string& source, const std::string& target) {
  auto wsource = u16(source), wtarget = u16(target);
  if (!wsource || !wtarget) return std::string(kBadText);
  std::vector<unsigned char> bytes;
  {
    FileHandle in(CreateFileW(wsource->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!in.valid() || !GetFileSizeEx(in.get(), &size)) return lastError();
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t got = 0;
    while (got < bytes.size()) {
      DWORD n = 0;
      if (!ReadFile(in.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) return lastError();
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
  }
  FileHandle out(CreateFileW(wtarget->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  if (!out.valid()) return lastError();
  if (Failure f = writeAll(out.get(), bytes.data(), bytes.size())) return f;
  if (!out.reset()) return lastError();
  return {};
}

DWORD deleteFile(const std::string& path) {
  auto wpath = u16(path);
  if (!wpath) return ERROR_INVALID_NAME;
  return DeleteFileW(wpath->c_str()) ? ERROR_SUCCESS : GetLastError();
}

bool isFolder(const std::string& path) {
  auto wpath = u16(path);
  if (!wpath) return false;
  DWORD attrs = GetFileAttributesW(wpath->c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Where a path really leads, with every link on the way resolved; empty
// when it cannot be opened.
std::wstring finalPath(const std::wstring& path) {
  FileHandle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return {};
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), 0);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), 0);
  }
  buf.resize(n < buf.size() ? n : 0);
  return buf;
}

bool within(const std::wstring& path, const std::wstring& root) {
  return !root.empty() && path.size() > root.size() && path[root.size()] == L'\\' &&
         CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()), root.c_str(), static_cast<int>(root.size()),
                              TRUE) == CSTR_EQUAL;
}

void removeEntry(const std::wstring& path, DWORD attrs, const std::wstring& root);

void removeContents(const std::wstring& folder, const std::wstring& root) {
  WIN32_FIND_DATAW found;
  FindHandle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0));
  if (!find.valid()) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = folder + L"\\" + name;
    // A link is asked about by its own path as well: Wine, for one, reports
    // a link to a folder as a link only there, not in the listing.
    DWORD attrs = GetFileAttributesW(path.c_str());
    attrs = attrs == INVALID_FILE_ATTRIBUTES ? found.dwFileAttributes
                                             : attrs | (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    removeEntry(path, attrs, root);
  } while (FindNextFileW(find.get(), &found));
}

void clearReadOnly(const std::wstring& path, DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
}

// `root` is where the folder being removed really is. A link or junction is
// removed itself and never entered. An entry that leads out of the folder
// all the same (a link the file system does not report as one) is left
// alone: removing it could reach the file it leads to.
void removeEntry(const std::wstring& path, DWORD attrs, const std::wstring& root) {
  bool folder = attrs & FILE_ATTRIBUTE_DIRECTORY;
  bool link = attrs & FILE_ATTRIBUTE_REPARSE_POINT;
  if (!link && !within(finalPath(path), root)) return;
  clearReadOnly(path, attrs);
  if (!folder) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!link) removeContents(path, root);
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void removeTree(const std::string& folder) {
  auto wfolder = u16(folder);
  if (!wfolder || wfolder->empty()) return;
  DWORD attrs = GetFileAttributesW(wfolder->c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
  // The folder itself may be a link: then only the link goes.
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    RemoveDirectoryW(wfolder->c_str());
    return;
  }
  removeContents(*wfolder, finalPath(*wfolder));
  clearReadOnly(*wfolder, attrs);
  RemoveDirectoryW(wfolder->c_str());
}

void removeFolderIfEmpty(const std::string& folder) {
  if (auto w = u16(folder); w && !w->empty()) RemoveDirectoryW(w->c_str());
}

std::string ownPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return utf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::string environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = GetEnvironmentVariableW(name, buf.data(), n);
  buf.resize(n);
  return utf8(buf);
}

}  // namespace kurulum
