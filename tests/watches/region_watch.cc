#include "tests/watches/region_watch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using region_function = void (*)(void*);
using parallel_function = void (*)(region_function, void*, unsigned, unsigned);

parallel_function real_parallel = nullptr;
region_function program_function = nullptr;
void* program_data = nullptr;
std::atomic<long> call_count{0};
unsigned last_threads = 0;
unsigned last_flags = 0;
long data_pages = -1;
long data_pages_written = -1;

__attribute__((constructor)) void find_the_runtime() {
  real_parallel = reinterpret_cast<parallel_function>(dlsym(RTLD_NEXT, "GOMP_parallel"));
}

void wrapped_function(void* /*data*/) {
  region_thread_begins();
  program_function(program_data);
  region_thread_ends();
}

// The writable mapping of the program's own file and the one that goes on
// from its end with no file, the zero-initialised data, from the process's
// map: [start, end), or false.
bool find_program_data(unsigned long& start, unsigned long& end) {
  static char map[1 << 16];
  const int fd = open("/proc/self/maps", O_RDONLY);
  if (fd < 0) return false;
  std::size_t used = 0;
  for (ssize_t got = 1; got > 0 && used < sizeof map - 1; used += static_cast<std::size_t>(got)) {
    got = read(fd, map + used, sizeof map - 1 - used);
    if (got < 0) break;
  }
  close(fd);
  map[used] = '\0';
  static char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return false;
  program[length] = '\0';
  bool found = false;
  for (char* line = map; *line != '\0';) {
    char* const line_end = std::strchr(line, '\n');
    if (line_end != nullptr) *line_end = '\0';
    unsigned long from = 0;
    unsigned long to = 0;
    char permissions[5] = {};
    int name_at = 0;
    // NOLINTNEXTLINE(cert-err34-c): a line that does not parse is skipped
    if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, permissions, &name_at) == 3) {
      const char* const name = line + name_at;
      const bool writable = std::strcmp(permissions, "rw-p") == 0;
      if (found) {
        if (from == end && *name == '\0' && writable) end = to;
        return true;
      }
      if (writable && std::strcmp(name, program) == 0) {
        start = from;
        end = to;
        found = true;
      }
    }
    if (line_end == nullptr) break;
    line = line_end + 1;
  }
  return found;
}

// Counts the program's data pages, and those of them that a write has
// mapped in now: present and mapped by this process alone, as the kernel's
// page map tells. A page only read is not one of them: it maps the shared
// page of zeros, which a later write must still replace with a fault.
void count_data_pages() {
  constexpr std::uint64_t present = std::uint64_t{1} << 63;
  constexpr std::uint64_t exclusive = std::uint64_t{1} << 56;
  unsigned long start = 0;
  unsigned long end = 0;
  static std::uint64_t entries[1 << 12];
  const auto page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  const int fd = open("/proc/self/pagemap", O_RDONLY);
  bool read_whole = false;
  if (fd >= 0 && find_program_data(start, end) && (end - start) / page <= std::size(entries)) {
    const std::size_t bytes = (end - start) / page * sizeof entries[0];
    read_whole = pread(fd, entries, bytes, static_cast<off_t>(start / page * sizeof entries[0])) ==
                 static_cast<ssize_t>(bytes);
  }
  if (fd >= 0) close(fd);
  if (!read_whole) return;
  data_pages = static_cast<long>((end - start) / page);
  data_pages_written = 0;
  for (long n = 0; n < data_pages; ++n) {
    if ((entries[n] & (present | exclusive)) == (present | exclusive)) ++data_pages_written;
  }
}

}  // namespace

region_calls watched_region_calls() {
  return {call_count.load(), program_data == nullptr, last_threads, last_flags,
          data_pages,        data_pages_written};
}

extern "C" void GOMP_parallel(region_function function, void* data, unsigned threads,
                              unsigned flags) {
  call_count.fetch_add(1);
  program_function = function;
  program_data = data;
  last_threads = threads;
  last_flags = flags;
  // Before any thread of the team runs, so none of its writes is counted.
  count_data_pages();
  real_parallel(wrapped_function, nullptr, threads, flags);
}
