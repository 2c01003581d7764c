// A POSIX file descriptor owned for its scope, so that no early return can
// leak one.
#pragma once

#include <unistd.h>

struct Fd {
  int fd = -1;
  explicit Fd(int v = -1) : fd(v) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  bool ok() const { return fd >= 0; }
  // Hands the descriptor to another owner.
  int release() {
    int v = fd;
    fd = -1;
    return v;
  }
  // Closes now; true when the close succeeded (or there was nothing to
  // close). A failed close can lose written data, so writers ask.
  bool close() {
    if (fd < 0) return true;
    int r = ::close(fd);
    fd = -1;
    return r == 0;
  }
};
