#include "summation/program_body.h"

#include <cstdint>
#include <string_view>

#include "records/output_unit.h"
#include "records/record_writer.h"
#include "summation/source_name.h"
#include "summation/sum.h"
#include "summation/summation_loop.h"

namespace {

constexpr std::string_view blank = " ";
constexpr std::string_view result_text = "hasilnya adalah ";

void write_blank_record(std::int32_t line) {
  output_statement statement;
  open_statement(statement, {source_name, line, standard_output_unit});
  transfer_character(statement, blank.data(), blank.size());
  close_statement(statement);
}

// The last record of the run, which also writes out all output still held
// and closes standard output.
void write_result_record(std::int32_t line) {
  // The join has made every addition visible; no thread adds any more.
  const std::int32_t result = sum.load(std::memory_order_relaxed);
  const statement_tag tag = {source_name, line, standard_output_unit};
  output_statement statement;
  open_statement(statement, tag);
  transfer_character(statement, result_text.data(), result_text.size());
  transfer_integer(statement, result);
  close_statement(statement);
  stdout_unit.close(tag);
}

}  // namespace

void program_body() {
#pragma omp parallel
  summation_loop(nullptr);

  write_blank_record(11);
  write_blank_record(12);
  write_blank_record(13);
  write_result_record(14);
}
