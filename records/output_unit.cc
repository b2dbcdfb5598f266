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
