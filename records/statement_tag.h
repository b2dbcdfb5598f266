#ifndef RECORDS_STATEMENT_TAG_H_
#define RECORDS_STATEMENT_TAG_H_

#include <cstdint>

// The only output unit: the process's standard output.
inline constexpr std::int32_t standard_output_unit = 6;

// Where an output statement stands in the program. It never shows in a
// record; a failed statement's error report names it.
struct statement_tag {
  const char* source_name;  // zero-terminated
  std::int32_t line;
  std::int32_t unit;
};

#endif  // RECORDS_STATEMENT_TAG_H_
