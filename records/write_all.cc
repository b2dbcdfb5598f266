#include "records/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "records/system_calls.h"

namespace {

// Blocks until `fd` can take more bytes, however often a signal interrupts
// the wait. Returns 0, or the errno of a failed poll. Hang-ups and errors
// are left for the next write to report.
int wait_until_writable(int fd) {
  while (poll_writable(fd) < 0) {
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
