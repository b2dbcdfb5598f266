// Tests of the built programs with a small library preloaded into them: one
// that makes a chosen write fail, one that watches the summation loop's heap
// allocations. Neither changes the programs.
#include <gtest/gtest.h>

#include <string>

#include "tests/built_programs.h"
#include "tests/output_check.h"
#include "tests/run_program.h"

namespace {

// The first `count` lines of `text`.
std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int n = 0; n < count; ++n) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// On a terminal each record is written when its statement closes, so the
// Nth write of a run on one thread is the Nth record: 1001 progress
// records, three blank records, the result record.
TEST(PreloadedPrograms, AFailedWriteNamesTheStatementItFailedIn) {
  const struct {
    int write_call;
    int line;
  } failures[] = {{1, 8}, {1001, 8}, {1002, 11}, {1003, 12}, {1004, 13}, {1005, 14}};
  for (const auto& failure : failures) {
    for (const built_program& p : programs) {
      const run_result result = run_program(
          p.path, {.environment = {"LD_PRELOAD=" FAIL_WRITE_LIBRARY,
                                   "FAIL_WRITE_CALL=" + std::to_string(failure.write_call)},
                   .output = standard_output::terminal});
      const std::string what =
          std::string(p.name) + ", write " + std::to_string(failure.write_call);
      EXPECT_TRUE(exited_with(result, 2)) << what << ": " << describe_status(result.wait_status);
      EXPECT_EQ(result.error, std::string(p.name) + ": line " + std::to_string(failure.line) +
                                  ", unit 6: write error: No space left on device\n")
          << what;
      // Every record before the failed one arrived, and none after it.
      EXPECT_TRUE(result.output == first_lines(single_thread_output(), failure.write_call - 1))
          << what << ": " << result.output.size() << " bytes written";
    }
  }
}

TEST(PreloadedPrograms, TheSummationLoopAllocatesNothing) {
  const std::string not_started = run_on_every_team_size(
      {1, 2, 16, 1001, 1500}, {.environment = {"LD_PRELOAD=" LOOP_ALLOCATIONS_LIBRARY}},
      [](const run_result& result, int team_size, const std::string& what) {
        EXPECT_TRUE(exited_with(result, 0)) << what << ": " << describe_status(result.wait_status);
        EXPECT_EQ(check_run_output(result.output, team_size), "") << what;
        EXPECT_EQ(result.error,
                  "summation loop: " + std::to_string(team_size) + " threads, 0 allocations\n")
            << what;
      });
  if (!not_started.empty())
    GTEST_SKIP() << "the machine could not start the team:\n" << not_started;
}

}  // namespace
