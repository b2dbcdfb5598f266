#ifndef SUMMATION_STATIC_BLOCK_H_
#define SUMMATION_STATIC_BLOCK_H_

#include <cstdint>

// The loop covers the indices 0 to 1000.
inline constexpr std::int32_t first_index = 0;
inline constexpr std::int32_t iteration_count = 1001;

// The indices from `first` up to, but not including, `end`.
struct index_block {
  std::int32_t first;
  std::int32_t end;
};

// The block of thread `thread_number` in a team of `team_size`: consecutive
// blocks in thread order, the first (iteration_count % team_size) of them one
// index longer. It depends on the two numbers alone, so no thread ever needs
// to ask another which indices are left.
index_block static_block(std::int32_t team_size, std::int32_t thread_number);

#endif  // SUMMATION_STATIC_BLOCK_H_
