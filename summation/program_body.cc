#include "summation/program_body.h"

#include <cstdint>

#include "records/output_unit.h"
#include "records/record_writer.h"
#include "summation/source_name.h"
#include "summation/statements.h"
#include "summation/sum.h"
#include "summation/summation_loop.h"

namespace {

void write_blank_record(std::int32_t line) {
  output_statement statement;
  open_statement(statement, {source_name, line, standard_output_unit});
  transfer_character(statement, blank.data(), blank.size());
  close_statement(statement);
}

// The last record of the run, which also writes out all output still held
// and closes standard output.
void write_result_record() {
  // The join has made every addition visible; no thread adds any more.
  const std::int32_t result = sum.load(std::memory_order_relaxed);
  const statement_tag tag = {source_name, result_line, standard_output_unit};
  output_statement statement;
  open_statement(statement, tag);
  transfer_character(statement, result_text.data(), result_text.size());
  transfer_integer(statement, result);
  close_statement(statement);
  stdout_unit.end_output(tag);
}

}  // namespace

void program_body() {
  // Now, while this thread runs alone, so that no record of the team takes
  // a page fault while the others wait for the unit.
  stdout_unit.map_buffer_pages();
#pragma omp parallel
  summation_loop(nullptr);

  for (const std::int32_t line : blank_lines) write_blank_record(line);
  write_result_record();
}
