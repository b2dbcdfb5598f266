// Preloaded into a program under test: wraps the function that the program
// hands to its parallel region, the summation loop, and counts the heap
// allocations that any thread makes while it runs that function. The OpenMP
// runtime's own allocations, made while it starts and joins the team, fall
// outside the wrapper. At exit it reports on standard error:
//   summation loop: N threads, M allocations
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "tests/watches/region_watch.h"

// The file stands in for the C library's allocator under its own names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

std::atomic<long> loop_threads{0};
std::atomic<long> loop_allocations{0};
__attribute__((tls_model("initial-exec"))) thread_local bool in_loop = false;

void count_allocation() {
  if (in_loop) loop_allocations.fetch_add(1);
}

__attribute__((destructor)) void report() {
  char line[96];
  const int length =
      std::snprintf(line, sizeof line, "summation loop: %ld threads, %ld allocations\n",
                    loop_threads.load(), loop_allocations.load());
  if (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    (void)written;  // nothing is left to do if standard error fails
  }
}

}  // namespace

void region_thread_begins() {
  loop_threads.fetch_add(1);
  in_loop = true;
}

void region_thread_ends() { in_loop = false; }

extern "C" {

void* malloc(std::size_t size) {
  count_allocation();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  count_allocation();
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  count_allocation();
  return __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

void* memalign(std::size_t alignment, std::size_t size) {
  count_allocation();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* const got = memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *block = got;
  return 0;
}

void* valloc(std::size_t size) {
  count_allocation();
  return __libc_valloc(size);
}

void* pvalloc(std::size_t size) {
  count_allocation();
  return __libc_pvalloc(size);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
