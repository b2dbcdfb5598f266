#include "records/output_unit.h"

#include <unistd.h>

#include <cstring>

#include "records/failure_report.h"
#include "records/write_all.h"

// All zero, so it takes no room in the program file.
constinit output_unit stdout_unit = {};

namespace {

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

void put_long_on_output_unit(const statement_tag& tag, const char* bytes, std::size_t count) {
  if (count > output_unit_capacity) {
    write_out_held(tag);
    write_out(tag, bytes, count);
    return;
  }
  std::memcpy(output_unit_space(tag, count), bytes, count);
}

// The first release finds out where standard output goes; a person watching
// a terminal sees each record as it is closed.
void release_output_unit_slowly(const statement_tag& tag) {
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
