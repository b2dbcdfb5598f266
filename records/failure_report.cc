#include "records/failure_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "records/write_all.h"

void report_failed_statement(const statement_tag& tag, int error) {
  char reason[128];
  char report[256];
  const int length =
      std::snprintf(report, sizeof report, "%s: line %d, unit %d: write error: %s\n",
                    tag.source_name, static_cast<int>(tag.line), static_cast<int>(tag.unit),
                    strerror_r(error, reason, sizeof reason));
  // A report that cannot be formatted at all still ends the run.
  const std::size_t size = length < 0 ? 0 : static_cast<std::size_t>(length);
  // Nothing is left to do if standard error fails as well.
  write_all(STDERR_FILENO, report, size < sizeof report ? size : sizeof report - 1);
  // Other threads may be in the middle of their statements: _exit ends them
  // all without running exit handlers under them.
  _exit(failed_statement_status);
}
