// The hand-off on Linux: a Unix socket in a private folder of the user (the
// runtime folder, else one in /tmp, else one in the app data folder: only
// the user can reach it; the peer's user is checked too), created under a
// lock so that two programs starting at once agree on which one runs.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app.h"
#include "fd.h"
#include "handoffs.h"
#include "single.h"
#include "single_posix.h"

namespace {

constexpr int kAnswerMs = 2000;   // the running program confirms within this
constexpr size_t kMaxPath = 65536;

int listener = -1;  // this program's socket once it is the one that runs

// The window's taker of hand-offs, once it has one (takeHandOffs).
std::mutex openerLock;
std::function<bool(const std::string&)> opener;

// A folder of this user that nobody else can enter, and not a link.
bool isPrivate(const std::string& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && !(st.st_mode & 077);
}

}  // namespace

std::string handOffFolder(const std::string& appData, const std::string& runtimeDir, const std::string& tmpDir) {
  if (!runtimeDir.empty() && isPrivate(runtimeDir)) return runtimeDir;
  std::string shared = tmpDir + "/zenvar-pdf-" + std::to_string(getuid());
  mkdir(shared.c_str(), 0700);
  if (isPrivate(shared)) return shared;
  // Taken: made by another user, open to others, or a link. Without a
  // private folder every start would run on its own, so the socket goes
  // into the app data folder instead, and the log says why.
  std::string own = appData + "/.soket";
  mkdir(appData.c_str(), 0700);
  mkdir(own.c_str(), 0700);
  bool usable = isPrivate(own);
  std::string line = "zenvar-pdf: " + shared + " bu kullanıcının özel klasörü değil; tek pencere için " +
                     (usable ? own + " kullanılıyor" : "özel bir klasör bulunamadı, her başlatma ayrı çalışacak") + "\n";
  std::fputs(line.c_str(), stderr);
  return usable ? own : std::string();
}

namespace {

bool waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, kAnswerMs) == 1 && (p.revents & events);
}

bool sameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// Hands `launch` to the program listening at `a`; true once it confirmed.
bool handTo(const sockaddr_un& a, const std::string& launch) {
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.fd < 0 || connect(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || !sameUser(s.fd))
    return false;
  // A path may hold any byte but zero, a line feed included: it ends at one.
  std::string line = launch + '\0';
  if (send(s.fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
  char ok = 0;
  return waitFor(s.fd, POLLIN) && recv(s.fd, &ok, 1, 0) == 1 && ok == '1';
}

// One hand-off: the launch file ended by a zero byte, then the answer ('1'
// taken, '0' not).
void serveOne(int fd, const std::function<bool(const std::string&)>& open) {
  Fd c(fd);
  if (!sameUser(c.fd)) return;
  std::string line;
  char buf[4096];
  while (line.find('\0') == std::string::npos && line.size() < kMaxPath) {
    if (!waitFor(c.fd, POLLIN)) return;
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    line.append(buf, static_cast<size_t>(n));
  }
  size_t end = line.find('\0');
  if (end == std::string::npos) return;
  send(c.fd, open(line.substr(0, end)) ? "1" : "0", 1, MSG_NOSIGNAL);
}

// A hand-off that comes before the window takes them waits for the page
// in the queue: a later start must not wait for the window to come up, nor
// think nobody runs and start a program of its own.
bool received(const std::string& launch) {
  std::lock_guard<std::mutex> g(openerLock);
  if (opener) return opener(launch);
  queueHandOff(launch);
  return true;
}

// Answers later starts from the moment the socket is there.
void serveAll() {
  std::thread([] {
    for (;;) {
      int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        serveOne(c, received);
      } else if (errno != EINTR && errno != ECONNABORTED) {
        return;
      }
    }
  }).detach();
}

}  // namespace

bool handOffToRunning(const std::string& appData, const std::string& launch) {
  std::string dir = handOffFolder(appData, envVar("XDG_RUNTIME_DIR"), "/tmp");
  if (dir.empty()) return false;  // no private folder: every start runs on its own
  std::string base = dir + "/zenvar-pdf-" + instanceKey(appData);
  std::string path = base + ".sock";
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return false;
  Fd lock(open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0 || flock(lock.fd, LOCK_EX) != 0) return false;
  sockaddr_un a = addressOf(path);
  if (handTo(a, launch)) return true;
  // Nobody answers, or a program that is closing declined: the path is
  // taken over; what is left there is from a program that ended or ends.
  unlink(path.c_str());
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) {
    close(s);
    return false;
  }
  listener = s;
  serveAll();
  return false;
}

void takeHandOffs(std::function<bool(const std::string&)> open) {
  std::lock_guard<std::mutex> g(openerLock);
  opener = std::move(open);
}
