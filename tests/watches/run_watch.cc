// Preloaded into a program under test: watches how the program starts its
// parallel region, in what order each thread of the team asks the OpenMP
// runtime for the team size and its thread number, which thread makes each
// write on standard output, and whether a write that would block is tried
// again before standard output has room. At exit it reports on standard
// error:
//   region: C calls, data null, T threads, flags F
//   queries: N threads, M in order
//   writes: T:B T:B ...
//   would block: W, again at once: A
// The region line gives the count of GOMP_parallel calls and the arguments
// of the last ("data set" for a data pointer that is not null). M counts
// the threads that asked for the team size, then for their number, before
// their first write and never again. Each write is its thread's number T
// (-1 outside the region) and the bytes B it wrote, -1 for a failed write.
// On a terminal each record is one write by the thread that closed it. W
// counts the writes on standard output that failed because it was full and
// non-blocking, A those of them that came straight after another such
// failure: a writer that waits until there is room never makes one.
//   system calls: I polls interrupted
// counts the polls made through the C library's syscall that a signal
// interrupted.
//   data pages: W of P written
// counts the pages of the program's writable data, its zero-initialised
// data included, and those of them that a write had mapped in when the last
// region started its team.
// With WATCH_ALARM_MICROSECONDS set, a signal with a handler that does
// nothing arrives that often from the start, as a shell's timer might send
// one, to interrupt what waits.
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "tests/watches/region_watch.h"

namespace {

using query_function = int (*)();
using write_function = ssize_t (*)(int, const void*, size_t);

using syscall_function = long (*)(long, ...);

syscall_function real_syscall = nullptr;
query_function real_num_threads = nullptr;
query_function real_thread_num = nullptr;
write_function real_write = nullptr;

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

std::atomic<long> polls_interrupted{0};

std::atomic<long> would_block{0};
std::atomic<long> would_block_again{0};
std::atomic<bool> last_write_would_block{false};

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

void note_would_block(ssize_t written, int error) {
  const bool blocked = written < 0 && (error == EAGAIN || error == EWOULDBLOCK);
  if (blocked) {
    would_block.fetch_add(1);
    if (last_write_would_block.load()) would_block_again.fetch_add(1);
  }
  last_write_would_block.store(blocked);
}

void on_alarm(int /*signal*/) {}

long microseconds_from(const char* name) {
  // Runs at load time, before the program has any thread of its own.
  const char* text = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

// Starts the alarms that WATCH_ALARM_MICROSECONDS asks for, if it does.
void start_alarms() {
  const long every = microseconds_from("WATCH_ALARM_MICROSECONDS");
  if (every <= 0) return;
  struct sigaction action = {};
  action.sa_handler = on_alarm;
  sigaction(SIGALRM, &action, nullptr);
  const itimerval timer = {{0, every}, {0, every}};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

__attribute__((constructor)) void set_up() {
  real_syscall = reinterpret_cast<syscall_function>(dlsym(RTLD_NEXT, "syscall"));
  real_num_threads = reinterpret_cast<query_function>(dlsym(RTLD_NEXT, "omp_get_num_threads"));
  real_thread_num = reinterpret_cast<query_function>(dlsym(RTLD_NEXT, "omp_get_thread_num"));
  real_write = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
  start_alarms();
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
  const region_calls region = watched_region_calls();
  out.add(region.data_is_null ? "region: %ld calls, data null" : "region: %ld calls, data set",
          region.count, 0);
  out.add(", %ld threads, flags %ld\n", region.threads, region.flags);
  out.add("queries: %ld threads, %ld in order\nwrites:", loop_threads.load(),
          threads_in_order.load());
  const std::size_t count = write_count.load();
  for (std::size_t n = 0; n < count; ++n) {
    // A write past the room is shown with no thread and no size.
    const watched_write seen = n < most_writes ? writes[n] : watched_write{-2, -2};
    out.add(" %ld:%ld", seen.thread, seen.bytes);
  }
  out.add("\nwould block: %ld, again at once: %ld\n", would_block.load(), would_block_again.load());
  out.add("system calls: %ld polls interrupted\n", polls_interrupted.load(), 0);
  out.add("data pages: %ld of %ld written\n", region.data_pages_written, region.data_pages);
  out.flush();
}

}  // namespace

void region_thread_begins() {
  loop_threads.fetch_add(1);
  events = {};
  events.thread = real_thread_num();
  in_loop = true;
}

void region_thread_ends() {
  in_loop = false;
  if (events.queries == 2 && events.first_queries[0] == 'n' && events.first_queries[1] == 't' &&
      !events.queried_after_writing) {
    threads_in_order.fetch_add(1);
  }
}

extern "C" {

int omp_get_num_threads() {
  note_query('n');
  return real_num_threads();
}

int omp_get_thread_num() {
  note_query('t');
  return real_thread_num();
}

// Stands in for the C library's syscall, which takes at most six arguments
// after the number and reads six whatever the call, as this does. Its
// parameter has a reserved name there.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
long syscall(long number, ...) {
  va_list list;
  va_start(list, number);
  long arguments[6];
  for (long& argument : arguments) argument = va_arg(list, long);
  va_end(list);
  const long result = real_syscall(number, arguments[0], arguments[1], arguments[2], arguments[3],
                                   arguments[4], arguments[5]);
  const int error = errno;
  if (number == SYS_poll && result < 0 && error == EINTR) polls_interrupted.fetch_add(1);
  errno = error;
  return result;
}

// Stands in for the C library's write, whose parameters have reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t write(int fd, const void* bytes, size_t count) {
  const ssize_t written = real_write(fd, bytes, count);
  if (fd == STDOUT_FILENO) {
    const int error = errno;
    if (in_loop) events.wrote = true;
    // Records are written while their statement holds the output unit, so
    // the slots are taken in the order in which the bytes arrive.
    const std::size_t slot = write_count.fetch_add(1);
    if (slot < most_writes) writes[slot] = {in_loop ? events.thread : -1, written};
    note_would_block(written, error);
    errno = error;
  }
  return written;
}

}  // extern "C"
