#include "damaged.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "atomic.h"
#include "files.h"
#include "json.h"
#include "notesfile.h"
#include "paths.h"

namespace {

std::mutex lookedLock;
std::set<std::string> looked;  // ids whose stored file was looked at this run

// The page reads only an object (anything else opens as no notes), within
// the depth it reads whole.
bool damaged(const std::string& text) {
  auto depth = jsonDepth(text);
  if (!depth || *depth > kNotesDepth) return true;
  size_t first = text.find_first_not_of(" \t\r\n");
  return text[first] != '{';
}

// "20261224-141503", in UTC: sorts by time, and means the same wherever
// the files are looked at.
std::string stampNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

BodySource bytesOf(const std::string& text) {
  size_t at = 0;
  return [&text, at](char* buf, size_t cap) mutable {
    size_t n = std::min(cap, text.size() - at);
    std::copy(text.data() + at, text.data() + at + n, buf);
    at += n;
    return Chunk{n, std::nullopt};
  };
}

// Kept copies of one id beyond this many, the oldest first, are removed:
// a file that stays damaged is kept again at every start.
constexpr size_t kKeptCopies = 3;

// "<stamp>" or "<stamp>-<n>" of a kept copy's name, as a key that sorts by
// time and, within one second, by n.
std::optional<std::pair<std::string, int>> keptOrder(std::string_view name, std::string_view prefix) {
  constexpr std::string_view ext = ".json";
  if (!name.starts_with(prefix) || !name.ends_with(ext)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
  constexpr size_t kStamp = 15;  // 20261224-141503
  if (rest.size() < kStamp) return std::nullopt;
  int n = 1;
  if (rest.size() > kStamp) {
    if (rest[kStamp] != '-' || rest.size() > kStamp + 6) return std::nullopt;
    n = 0;
    for (char c : rest.substr(kStamp + 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
  }
  return std::pair<std::string, int>(std::string(rest.substr(0, kStamp)), n);
}

void removeOldCopies(const std::string& folder, const std::string& id) {
  std::string prefix = id + ".bozuk-";
  std::vector<std::pair<std::pair<std::string, int>, std::filesystem::path>> copies;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e)) continue;
    if (auto key = keptOrder(pathText(it->path().filename()), prefix)) copies.emplace_back(*key, it->path());
  }
  if (copies.size() <= kKeptCopies) return;
  std::sort(copies.begin(), copies.end());
  for (size_t i = 0; i + kKeptCopies < copies.size(); i++) std::filesystem::remove(copies[i].second, ec);
}

}  // namespace

Kept keepDamagedNotes(const std::string& id, const std::string& target) {
  // Held through the copy, so that two first writes of one id keep one copy.
  std::lock_guard<std::mutex> g(lookedLock);
  if (looked.count(id)) return {};
  auto text = readStored(target);
  if (!text || !damaged(*text)) {
    looked.insert(id);
    return {};
  }
  std::string folder = dirName(target);
  std::string name = id + ".bozuk-" + stampNow();
  // A copy kept earlier in the same second is never replaced.
  for (int n = 2; examine(joinPath(folder, name + ".json")); n++) name = id + ".bozuk-" + stampNow() + "-" + std::to_string(n);
  if (auto f = writeAtomic(joinPath(folder, name + ".json"), bytesOf(*text))) return {std::nullopt, f};
  looked.insert(id);
  removeOldCopies(folder, id);
  return {std::string("notlar") + kSep + name + ".json", std::nullopt};
}
