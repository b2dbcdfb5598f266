#include "records/output_unit.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/failure_report.h"
#include "records/system_calls.h"
#include "records/write_all.h"

constinit output_unit stdout_unit;

namespace {

void write_out(const statement_tag& tag, const char* bytes, std::size_t count) {
  if (const int error = write_all(STDOUT_FILENO, bytes, count)) {
    report_failed_statement(tag, error);
  }
}

}  // namespace

// A write is what maps a page in: a read would map the shared page of zeros
// and leave the fault to the first record. Writing is also cheaper than
// asking the kernel to map the pages in (madvise with MADV_POPULATE_WRITE),
// which measured dearer than the faults it saved (docs/benchmark.md, "The
// lock").
void output_unit::map_buffer_pages() {
  RECORDS_CHECK(count_ == 0, "the buffer's pages mapped in with records held");
  constexpr std::size_t page = 4096;  // the base page size of x86-64
  // Each page holds one of these bytes, the buffer's first and last included.
  volatile char* const bytes = bytes_;
  for (std::size_t at = 0; at < output_unit_capacity; at += page) bytes[at] = 0;
  bytes[output_unit_capacity - 1] = 0;
}

void output_unit::write_out_held(const statement_tag& tag) {
  if (count_ == 0) return;
  write_out(tag, bytes_, count_);
  count_ = 0;
}

char* output_unit::make_room(const char* source_name, std::int32_t line, std::int32_t unit,
                             const char* end) {
  count_ = static_cast<std::size_t>(end - bytes_);
  write_out_held({source_name, line, unit});
  return bytes_;
}

char* output_unit::put_long(const char* source_name, std::int32_t line, std::int32_t unit,
                            char* end, const char* bytes, std::size_t count) {
  if (count > static_cast<std::size_t>(bytes_ + output_unit_capacity - end)) {
    end = make_room(source_name, line, unit, end);
  }
  if (count > output_unit_capacity) {
    write_out({source_name, line, unit}, bytes, count);
    return end;
  }
  std::memcpy(end, bytes, count);
  end += count;
  // The record's next items count on the reserve from here.
  return short_of_reserve(end) ? make_room(source_name, line, unit, end) : end;
}

// The first release finds out where standard output goes; a person watching
// a terminal sees each record as it is closed.
void output_unit::release_slowly(const char* source_name, std::int32_t line, std::int32_t unit) {
  if (destination_ == destination::unknown) {
    destination_ = is_terminal(STDOUT_FILENO) ? destination::terminal : destination::other;
  }
  if (destination_ == destination::terminal) write_out_held({source_name, line, unit});
  lock_.unlock();
}

void output_unit::flush(const statement_tag& tag) {
  lock_.lock();
  write_out_held(tag);
  lock_.unlock();
}

void output_unit::end_output(const statement_tag& tag) {
  flush(tag);
  // On Linux a close interrupted by a signal has closed the descriptor all
  // the same; only another error means the bytes may not have arrived.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) report_failed_statement(tag, errno);
}
