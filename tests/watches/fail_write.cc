// Preloaded into a program under test: the program's Nth write call on
// standard output fails, N taken from FAIL_WRITE_CALL: with the errno value
// in FAIL_WRITE_ERROR (ENOSPC when it is not set), or, when that is 0, by
// returning 0 with nothing written, as a device that takes no more may. On a
// terminal each record is one write, so a test can choose the statement in
// which the failure is found. With FAIL_CLOSE_ERROR set to an errno value,
// closing standard output closes it and then reports that error, as Linux
// does when a file system reports a failure at close or a signal
// interrupts the close.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using write_function = ssize_t (*)(int, const void*, size_t);
using close_function = int (*)(int);
write_function real_write = nullptr;
close_function real_close = nullptr;
long failing_call = 0;
int write_error = ENOSPC;
int close_error = 0;
std::atomic<long> calls{0};

long number_from(const char* name, long unset) {
  // Runs at load time, before the program has any thread of its own.
  const char* text = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return text == nullptr ? unset : std::strtol(text, nullptr, 10);
}

__attribute__((constructor)) void set_up() {
  real_write = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
  real_close = reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "close"));
  failing_call = number_from("FAIL_WRITE_CALL", 0);
  write_error = static_cast<int>(number_from("FAIL_WRITE_ERROR", ENOSPC));
  close_error = static_cast<int>(number_from("FAIL_CLOSE_ERROR", 0));
}

}  // namespace

// These stand in for the C library's functions, whose parameters have
// reserved names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (fd == STDOUT_FILENO && calls.fetch_add(1) + 1 == failing_call) {
    if (write_error == 0) return 0;
    errno = write_error;
    return -1;
  }
  return real_write(fd, bytes, count);
}

extern "C" int close(int fd) {
  const int result = real_close(fd);
  if (fd != STDOUT_FILENO || close_error == 0 || result != 0) return result;
  errno = close_error;
  return -1;
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
