// A deliberately racy copy of the summation loop, built only under the
// thread sanitizer: it adds to a plain int, not an atomic one. Its test
// shows that the sanitizer, run as the suite runs it, still catches a data
// race in the project's own code inside an OpenMP region.
#include <omp.h>

#include <cstdint>

#include "records/output_unit.h"
#include "records/record_writer.h"
#include "summation/static_block.h"

namespace {

std::int32_t racy_sum = 0;

void racy_loop() {
  const index_block block = static_block(omp_get_num_threads(), omp_get_thread_num());
  for (std::int32_t index = block.first; index < block.end; ++index) {
    racy_sum += index;
    output_statement statement;
    open_statement(statement, {"racy_sum", 8, standard_output_unit});
    transfer_integer(statement, index);
    transfer_integer(statement, racy_sum);
    close_statement(statement);
  }
}

}  // namespace

int main() {
#pragma omp parallel
  racy_loop();
  stdout_unit.flush({"racy_sum", 14, standard_output_unit});
  return 0;
}
