#include "summation/summation_loop.h"

#include <omp.h>

#include <cstdint>

#include "records/record_writer.h"
#include "summation/source_name.h"
#include "summation/statements.h"
#include "summation/static_block.h"
#include "summation/sum.h"

namespace {

void write_progress(const statement_tag& tag, const std::int32_t& index) {
  output_statement statement;
  open_statement(statement, tag);
  transfer_integer(statement, index);
  transfer_character(statement, blank.data(), blank.size());
  // Other threads go on adding while the unit is held; the record shows the
  // value as this atomic read finds it.
  const std::int32_t shown = sum.load(std::memory_order_relaxed);
  transfer_integer(statement, shown);
  close_statement(statement);
}

}  // namespace

void summation_loop(void* /*data*/) {
  const std::int32_t team_size = omp_get_num_threads();
  const std::int32_t thread_number = omp_get_thread_num();
  const index_block block = static_block(team_size, thread_number);
  const statement_tag tag = {source_name, progress_line, standard_output_unit};
  for (std::int32_t index = block.first; index < block.end; ++index) {
    // Added before the statement opens, so the unit is never held for it.
    sum.fetch_add(index, std::memory_order_relaxed);
    write_progress(tag, index);
  }
}
