/*
 * Computes a thread's block by division alone, without shared state; `team_size` must be positive.
 */
#include "summation/static_block.h"

index_block static_block(std::int32_t team_size, std::int32_t thread_number) {
  const std::int32_t quotient = iteration_count / team_size;
  const std::int32_t remainder = iteration_count % team_size;
  // Skips the longer blocks: thread 2 of 3 starts at 2 * 333 + 2 = 668.
  std::int32_t first = first_index + thread_number * quotient + remainder;
  std::int32_t count = quotient;
  if (thread_number < remainder) {
    first = first_index + thread_number * (quotient + 1);
    count = quotient + 1;
  }
  return {first, first + count};
}
