#include "records/failure_report.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/integer_field.h"
#include "records/system_calls.h"
#include "records/write_all.h"

namespace {

// The report, laid out by hand and cut short rather than overrun: every
// library function that the programs import costs a symbol lookup at
// start-up, in every run, and this one is needed only in a failed run.
class report_text {
 public:
  void add(const char* text) {
    while (*text != '\0') add_byte(*text++);
  }
  // As a record's field lays it out, less the blanks that fill it.
  void add(std::int32_t number) {
    char field[integer_field_width];
    format_integer_field(number, field);
    const char* first = field;
    while (*first == ' ') ++first;
    while (first != field + integer_field_width) add_byte(*first++);
  }
  const char* bytes() const { return bytes_; }
  std::size_t length() const { return length_; }

 private:
  void add_byte(char byte) {
    if (length_ < sizeof bytes_ - 1) bytes_[length_++] = byte;
  }
  char bytes_[256] = {};
  std::size_t length_ = 0;
};

}  // namespace

void report_failed_statement(const statement_tag& tag, int error) {
  char reason[128];
  report_text report;
  report.add(tag.source_name);
  report.add(": line ");
  report.add(tag.line);
  report.add(", unit ");
  report.add(tag.unit);
  report.add(": write error: ");
  report.add(strerror_r(error, reason, sizeof reason));
  report.add("\n");
  // Nothing is left to do if standard error fails as well.
  write_all(STDERR_FILENO, report.bytes(), report.length());
  // Other threads may be in the middle of their statements: the process
  // ends at once, all of its threads with it, and no exit handler runs
  // under them.
  exit_process(failed_statement_status);
}
