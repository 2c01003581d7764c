#include "damaged.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>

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
  return {std::string("notlar") + kSep + name + ".json", std::nullopt};
}
