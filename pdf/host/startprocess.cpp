/*
 * Starts other programs, either left to run on their own or waited for with their output
 * collected. On Windows the arguments are joined into one quoted command line; elsewhere they go
 * as an array through spawn(), which both entry points share. There the caller's side also has to
 * reap the child, in a detached thread or in outputOf() itself.
 */
#include "startprocess.h"

#ifdef _WIN32
#include <windows.h>

#include "wide.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
#endif

#ifdef _WIN32
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      slashes++;
      continue;
    }
    // Backslashes are literal except before a quote, where each is doubled.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows, so a trailing run is doubled too: `C:\my dir\` becomes `"C:\my
  // dir\\"`.
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd = quoteArgument(wide(program));
  for (const auto& a : args) cmd += L" " + quoteArgument(wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, hence the mutable buffer; without an application
  // name it takes the program from the first token.
  if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}
#else
namespace {

// Starts `program` with `args`, its standard input and error on /dev/null
// and its output on `out` (/dev/null when -1); the process id, or -1.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int out) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&fa, out, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

}  // namespace

void startDetached(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = spawn(program, args, -1);
  if (pid < 0) return;
  // Reap it whenever it ends, so that no zombie is left behind.
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
  }
}

std::optional<std::string> outputOf(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit) {
  int fds[2];
  // Close-on-exec keeps the write end out of other children, which would otherwise hold off the
  // end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  // The parent's own write end must close right after this, or read() would never report the end.
  pid_t pid = spawn(program, args, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  bool ended = false;
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The limit covers all reads together: with 2000 ms given and 1500 gone, poll() waits at most
    // 500.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int n = ::poll(&p, 1, int(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[4096];
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    // Past the cap, output is still read but dropped, so that the child does not block on a full
    // pipe; `out` may overshoot by up to 4095 bytes.
    if (out.size() < 65536) out.append(buf, size_t(got));
  }
  ::close(fds[0]);
  // Without the kill, waitpid() could block for as long as the child runs.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Success without output gives an empty string, not nullopt.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}
#endif

