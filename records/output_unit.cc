#include "records/output_unit.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "records/failure_report.h"
#include "records/write_all.h"

// All zero, so it takes no room in the program file.
constinit output_unit stdout_unit = {};

namespace {

// Set once a thread has mapped in the buffer's pages. On a cache line of its
// own, away from the holder's.
alignas(cache_line) constinit std::atomic<bool> pages_mapped{false};

// Maps in every page of the buffer now, writable, without touching a byte of
// it, so that no holder of the unit takes a page fault on them later. Made
// as a raw system call, like the lock's futex: every library function the
// programs import costs a symbol lookup at start-up, in every run.
void map_buffer_pages() {
  constexpr std::uintptr_t page = 4096;  // the base page size of x86-64
  const auto first = reinterpret_cast<std::uintptr_t>(stdout_unit.bytes) & ~(page - 1);
  const auto end =
      (reinterpret_cast<std::uintptr_t>(stdout_unit.bytes + output_unit_capacity) + page - 1) &
      ~(page - 1);
  // Only a speed-up: an older kernel that lacks it leaves the faults where they were.
  (void)syscall(SYS_madvise, first, end - first, MADV_POPULATE_WRITE);
}

void write_out(const statement_tag& tag, const char* bytes, std::size_t count) {
  if (const int error = write_all(STDOUT_FILENO, bytes, count)) {
    report_failed_statement(tag, error);
  }
}

}  // namespace

void write_out_held(const statement_tag& tag) {
  if (stdout_unit.count == 0) return;
  write_out(tag, stdout_unit.bytes, stdout_unit.count);
  stdout_unit.count = 0;
}

char* make_room_on_output_unit(statement_tag tag, const char* end) {
  stdout_unit.count = static_cast<std::size_t>(end - stdout_unit.bytes);
  write_out_held(tag);
  return stdout_unit.bytes;
}

char* put_long_on_output_unit(statement_tag tag, char* end, const char* bytes, std::size_t count) {
  if (count > output_unit_capacity) {
    end = make_room_on_output_unit(tag, end);
    write_out(tag, bytes, count);
    return end;
  }
  std::memcpy(output_unit_space(tag, end, count), bytes, count);
  return end;
}

// A thread that finds the unit held waits anyway; the first to do so maps in
// the buffer's pages meanwhile. Otherwise each page's first record would take
// a page fault while holding the unit, with the whole team waiting for it.
void hold_output_unit_slowly() {
  if (!pages_mapped.load(std::memory_order_relaxed) &&
      !pages_mapped.exchange(true, std::memory_order_relaxed)) {
    map_buffer_pages();
  }
  stdout_unit.lock.lock();
}

// The first release finds out where standard output goes; a person watching
// a terminal sees each record as it is closed.
void release_output_unit_slowly(statement_tag tag) {
  if (stdout_unit.destination == output_destination::unknown) {
    stdout_unit.destination =
        isatty(STDOUT_FILENO) != 0 ? output_destination::terminal : output_destination::other;
  }
  if (stdout_unit.destination == output_destination::terminal) write_out_held(tag);
  stdout_unit.lock.unlock();
}

void flush_output_unit(const statement_tag& tag) {
  stdout_unit.lock.lock();
  write_out_held(tag);
  stdout_unit.lock.unlock();
}

void close_output_unit(const statement_tag& tag) {
  flush_output_unit(tag);
  // On Linux a close interrupted by a signal has closed the descriptor all
  // the same; only another error means the bytes may not have arrived.
  if (close(STDOUT_FILENO) != 0 && errno != EINTR) report_failed_statement(tag, errno);
}
