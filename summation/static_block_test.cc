/*
 * Checks the block arithmetic in three ways: against a table of known blocks, for threads left
 * without an index, and by walking the teams of 1 to 3000 threads to see that their blocks leave
 * no gap or overlap. No thread is started, since a block follows from its two arguments.
 */
#include "summation/static_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

TEST(StaticBlock, MatchesTheBlocksOfKnownTeamSizes) {
  const struct {
    std::int32_t team_size, thread_number, first, last;
  } cases[] = {
      {1, 0, 0, 1000},     {2, 0, 0, 500},           {2, 1, 501, 1000}, {3, 0, 0, 333},
      {3, 1, 334, 667},    {3, 2, 668, 1000},        {4, 0, 0, 250},    {4, 1, 251, 500},
      {4, 2, 501, 750},    {4, 3, 751, 1000},        {7, 0, 0, 142},    {7, 1, 143, 285},
      {7, 6, 858, 1000},   {16, 0, 0, 62},           {16, 8, 504, 566}, {16, 9, 567, 628},
      {16, 15, 939, 1000}, {1000, 0, 0, 1},          {1000, 1, 2, 2},   {1000, 999, 1000, 1000},
      {1001, 0, 0, 0},     {1001, 1000, 1000, 1000}, {1500, 0, 0, 0},   {1500, 1000, 1000, 1000},
  };
  for (const auto& c : cases) {
    const index_block block = static_block(c.team_size, c.thread_number);
    EXPECT_EQ(block.first, c.first) << c.team_size << " threads, thread " << c.thread_number;
    // The table gives the last index, but `end` is one past it: 501 for thread 0 of 2.
    EXPECT_EQ(block.end, c.last + 1) << c.team_size << " threads, thread " << c.thread_number;
  }
}

TEST(StaticBlock, ThreadsBeyondTheIndicesGetEmptyBlocks) {
  for (const std::int32_t team_size : {1002, 1500, 4096}) {
    for (std::int32_t thread = 1001; thread < team_size; ++thread) {
      const index_block block = static_block(team_size, thread);
      // Here the quotient is 0 and the remainder 1001, so `first` and `end` are both 1001.
      EXPECT_GE(block.first, block.end) << team_size << " threads, thread " << thread;
    }
  }
}

TEST(StaticBlock, BlocksTileTheIndicesInThreadOrder) {
  for (std::int32_t team_size = 1; team_size <= 3000; ++team_size) {
    std::int32_t next = 0;
    std::int32_t longest = 0;
    std::int32_t shortest = iteration_count;
    // Stops once the indices run out, as the empty blocks after that would fail the check that
    // `first` is below `end`.
    for (std::int32_t thread = 0; thread < team_size && next < iteration_count; ++thread) {
      const index_block block = static_block(team_size, thread);
      ASSERT_EQ(block.first, next) << team_size << " threads, thread " << thread;
      ASSERT_LT(block.first, block.end) << team_size << " threads, thread " << thread;
      longest = std::max(longest, block.end - block.first);
      shortest = std::min(shortest, block.end - block.first);
      next = block.end;
    }
    // Catches blocks that join up but stop short of index 1000.
    ASSERT_EQ(next, iteration_count) << team_size << " threads";
    ASSERT_LE(longest - shortest, 1) << team_size << " threads";
  }
}

}  // namespace
