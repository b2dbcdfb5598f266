#ifndef RECORDS_FAILURE_REPORT_H_
#define RECORDS_FAILURE_REPORT_H_

#include "records/slow_path.h"
#include "records/statement_tag.h"

// Exit status of a run that ended because an output statement failed.
inline constexpr int failed_statement_status = 2;

// Reports on standard error that the statement `tag` failed with `error`
// (an errno value) and ends the whole process at once, whichever thread
// calls it.
[[noreturn, SLOW_PATH, gnu::cold]] void report_failed_statement(const statement_tag& tag,
                                                                int error);

#endif  // RECORDS_FAILURE_REPORT_H_
