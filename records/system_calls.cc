/*
 * Makes raw kernel calls and keeps no state; the futex pair drops its results, so a waiter must
 * recheck its word.
 */
#include "records/system_calls.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

void futex_wait(std::uint32_t* word, std::uint32_t expected) {
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake_one(std::uint32_t* word) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

int poll_writable(int fd) {
  pollfd target{fd, POLLOUT, 0};
  // No timeout; an error or hang-up on `fd` also ends the wait with 0.
  return syscall(SYS_poll, &target, 1, -1) < 0 ? -1 : 0;
}

bool is_terminal(int fd) {
  termios settings{};
  return syscall(SYS_ioctl, fd, TCGETS, &settings) == 0;
}

void exit_process(int status) {
  // The compiler takes `syscall` to return, so the loop keeps the noreturn promise.
  for (;;) syscall(SYS_exit_group, status);
}
