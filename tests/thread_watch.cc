// Preloaded into a program under test: watches which thread of the parallel
// region makes each write on standard output, and in what order each thread
// asks the OpenMP runtime for the team size and its thread number. It wraps
// the function that the program hands to its region, the summation loop. At
// exit it reports on standard error:
//   queries: N threads, M in order
//   writes: T:B T:B ...
// M counts the threads that asked for the team size, then for their number,
// before their first write and never again. Each write is its thread's
// number T (-1 outside the region) and the bytes B it wrote. On a terminal
// each record is one write by the thread that closed it.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace {

using region_function = void (*)(void*);
using parallel_function = void (*)(region_function, void*, unsigned, unsigned);
using query_function = int (*)();
using write_function = ssize_t (*)(int, const void*, size_t);

parallel_function real_parallel = nullptr;
query_function real_num_threads = nullptr;
query_function real_thread_num = nullptr;
write_function real_write = nullptr;

region_function loop = nullptr;
void* loop_data = nullptr;
std::atomic<long> loop_threads{0};
std::atomic<long> threads_in_order{0};

// Room for a whole run's records and more; further writes are counted only.
struct watched_write {
  int thread;
  long bytes;
};
constexpr std::size_t most_writes = 4096;
watched_write writes[most_writes];
std::atomic<std::size_t> write_count{0};

// What the current thread has done inside the region, in order.
struct thread_log {
  int thread = -1;
  bool wrote = false;
  int queries = 0;
  char first_queries[2] = {};
  bool queried_after_writing = false;
};
__attribute__((tls_model("initial-exec"))) thread_local thread_log events;
__attribute__((tls_model("initial-exec"))) thread_local bool in_loop = false;

void note_query(char which) {
  if (!in_loop) return;
  if (events.wrote) events.queried_after_writing = true;
  if (events.queries < 2) events.first_queries[events.queries] = which;
  ++events.queries;
}

void wrapped_loop(void* /*data*/) {
  loop_threads.fetch_add(1);
  events = {};
  events.thread = real_thread_num();
  in_loop = true;
  loop(loop_data);
  in_loop = false;
  if (events.queries == 2 && events.first_queries[0] == 'n' && events.first_queries[1] == 't' &&
      !events.queried_after_writing) {
    threads_in_order.fetch_add(1);
  }
}

__attribute__((constructor)) void set_up() {
  real_parallel = reinterpret_cast<parallel_function>(dlsym(RTLD_NEXT, "GOMP_parallel"));
  real_num_threads = reinterpret_cast<query_function>(dlsym(RTLD_NEXT, "omp_get_num_threads"));
  real_thread_num = reinterpret_cast<query_function>(dlsym(RTLD_NEXT, "omp_get_thread_num"));
  real_write = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
}

// Writes the report in pieces as it is laid out, so it needs no heap.
struct report_writer {
  char text[4096];
  std::size_t used = 0;
  void add(const char* format, long a, long b) {
    if (used + 64 > sizeof text) flush();
    const int length = std::snprintf(text + used, sizeof text - used, format, a, b);
    if (length > 0) used += static_cast<std::size_t>(length);
  }
  void flush() {
    // Nothing is left to do if standard error fails.
    if (used > 0) (void)real_write(STDERR_FILENO, text, used);
    used = 0;
  }
};

__attribute__((destructor)) void report() {
  report_writer out;
  out.add("queries: %ld threads, %ld in order\nwrites:", loop_threads.load(),
          threads_in_order.load());
  const std::size_t count = write_count.load();
  for (std::size_t n = 0; n < count; ++n) {
    // A write past the room is shown with no thread and no size.
    const watched_write seen = n < most_writes ? writes[n] : watched_write{-2, -2};
    out.add(" %ld:%ld", seen.thread, seen.bytes);
  }
  out.add("\n", 0, 0);
  out.flush();
}

}  // namespace

extern "C" {

void GOMP_parallel(region_function function, void* data, unsigned threads, unsigned flags) {
  loop = function;
  loop_data = data;
  real_parallel(wrapped_loop, nullptr, threads, flags);
}

int omp_get_num_threads() {
  note_query('n');
  return real_num_threads();
}

int omp_get_thread_num() {
  note_query('t');
  return real_thread_num();
}

// Stands in for the C library's write, whose parameters have reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t write(int fd, const void* bytes, size_t count) {
  const ssize_t written = real_write(fd, bytes, count);
  if (fd == STDOUT_FILENO) {
    if (in_loop) events.wrote = true;
    // Records are written while their statement holds the output unit, so
    // the slots are taken in the order in which the bytes arrive.
    const std::size_t slot = write_count.fetch_add(1);
    if (slot < most_writes) writes[slot] = {in_loop ? events.thread : -1, written};
  }
  return written;
}

}  // extern "C"
