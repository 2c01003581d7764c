#include "atomic.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "fs_system.h"
#include "names.h"
#include "paths.h"
#include "token.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyBuffer = 256 * 1024;
constexpr int kTemporaryAttempts = 8;
constexpr size_t kTemporaryPart = 12;
// A temporary file of a write in progress changes at least once per stall
// time-out of the server (a minute); one unchanged for this long is left
// from a write that was cut off (a kill, a power cut).
constexpr auto kStaleAge = std::chrono::minutes(10);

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

// Writers of one target queue on its writer lock for the whole write. On
// Windows readers must also keep out of the replace step, where an open
// reader makes the rename fail; they wait on a second lock that the writer
// holds only around the rename. On Linux a rename never disturbs a reader,
// so readers take no lock at all.
TargetLocks writerLocks;
TargetLocks replaceLocks;

// The replace lock of `path` where the system needs one, else nothing.
class ReplaceTurn {
 public:
  explicit ReplaceTurn(const std::string& path) {
    if (kReadersBlockReplace) hold_.emplace(replaceLocks, lockKey(path));
  }

 private:
  std::optional<TargetLocks::Hold> hold_;
};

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
    if (!ours(pathText(it->path().filename()))) continue;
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

Failure writeAndReplace(const std::string& target, const BodySource& body, const Check& current, bool& refused) {
  // A new file under a name of its own, made without following links and
  // never over what is already there: a link planted at a known name (in
  // a folder others can write to) could otherwise redirect the write.
  std::string tmp;
  std::unique_ptr<NewFile> file;
  Fault opening;
  for (int attempt = 0; attempt < kTemporaryAttempts && !file; attempt++) {
    tmp = temporaryName(target);
    bool taken = false;
    file = NewFile::create(tmp, taken, opening);
    if (!file && !taken) break;
  }
  if (!file) return opening;
  // No later write reuses this temporary name: it goes whenever the write
  // fails.
  auto discard = [&](Fault fault) -> Failure {
    file->close();
    removeFile(tmp);
    return fault;
  };
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    Chunk c = body(buf.data(), buf.size());
    if (c.failure) return discard({FailKind::other, "gövde okunamadı (" + tmp + "): " + *c.failure});
    if (c.n == 0) break;
    if (!file->write(buf.data(), c.n)) return discard(systemFailure("yazılamadı", tmp));
  }
  if (!file->flush()) return discard(systemFailure("diske aktarılamadı", tmp));
  if (!file->close()) return discard(systemFailure("kapatılamadı", tmp));
  if (current && !current()) {
    refused = true;
    removeFile(tmp);
    return std::nullopt;
  }
  ReplaceTurn swap(target);
  if (auto f = replaceFile(tmp, target)) return discard(*f);
  return std::nullopt;
}

Failure writeLocked(const std::string& target, const BodySource& body, Folder folder, const Check& current,
                    bool& refused) {
  if (hasZero(target)) return Fault{FailKind::badInput, "yazılamadı: dosya adında sıfır baytı var"};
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

std::optional<std::string> readStored(const std::string& path) {
  ReplaceTurn hold(path);
  return readWhole(path);
}

void whileStored(const std::string& path, const std::function<void()>& read) {
  ReplaceTurn hold(path);
  read();
}

void removeLeftovers(const std::string& folder) {
  removeStale(folder, [](std::string_view name) { return isTemporaryName(name) || name.starts_with(kStagedPrefix); });
}

void removeCopyLeftovers(const std::string& folder) {
  removeStale(folder, [](std::string_view name) {
    if (!isTemporaryName(name)) return false;
    std::string_view target = name.substr(0, name.size() - 1 - kTemporaryPart - 4);
    return isPDF(target) || hasExtension(target, "png");
  });
}
