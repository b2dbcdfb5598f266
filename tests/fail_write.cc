// Preloaded into a program under test: the program's Nth write call on
// standard output fails with ENOSPC, N taken from FAIL_WRITE_CALL. On a
// terminal each record is one write, so a test can choose the statement in
// which the failure is found.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using write_function = ssize_t (*)(int, const void*, size_t);
write_function real_write = nullptr;
long failing_call = 0;
std::atomic<long> calls{0};

__attribute__((constructor)) void set_up() {
  real_write = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
  // Runs at load time, before the program has any thread of its own.
  const char* call = std::getenv("FAIL_WRITE_CALL");  // NOLINT(concurrency-mt-unsafe)
  if (call != nullptr) failing_call = std::strtol(call, nullptr, 10);
}

}  // namespace

// Stands in for the C library's write, whose parameters have reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (fd == STDOUT_FILENO && calls.fetch_add(1) + 1 == failing_call) {
    errno = ENOSPC;
    return -1;
  }
  return real_write(fd, bytes, count);
}
