#include "records/write_all.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Blocks until `fd` can take more bytes. Returns 0, or the errno of a failed
// poll. Hang-ups and errors are left for the next write to report. Made as
// a raw system call, like the lock's futex: every library function that the
// programs import costs a symbol lookup at start-up, in every run.
int wait_until_writable(int fd) {
  pollfd target{fd, POLLOUT, 0};
  while (syscall(SYS_poll, &target, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      return ENOSPC;  // No progress and no errno: treat it as a full device.
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int error = wait_until_writable(fd)) return error;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}
