#include "handoffs.h"

#include <mutex>
#include <utility>

#include "app.h"
#include "files.h"

namespace {

// A start of the program at every moment of a lesson is not what this
// holds: a handful while the window comes up. Past this the oldest go.
constexpr size_t kMaxQueued = 32;

std::mutex queueLock;
std::vector<std::string> queued;
bool pageTook = false;

}  // namespace

bool queueHandOff(const std::string& launch) {
  std::lock_guard<std::mutex> g(queueLock);
  if (pageTook) return true;
  if (launch.empty()) return false;
  if (queued.size() == kMaxQueued) queued.erase(queued.begin());
  queued.push_back(launch);
  return false;
}

std::vector<std::string> takeQueuedHandOffs() {
  std::lock_guard<std::mutex> g(queueLock);
  pageTook = true;
  return std::exchange(queued, {});
}

void handOffs(Reply& r, Request&) {
  nlohmann::json files = nlohmann::json::array();
  for (const std::string& launch : takeQueuedHandOffs()) {
    // The launch file rule again: the file may be gone by now. One that
    // does not open is handed over too, for its open to say why.
    std::string file = launchFile({launch});
    files.push_back(file.empty() ? namedFile(launch) : fileInfo(file));
  }
  jsonOut(r, {{"files", files}});
}
