#ifndef TESTS_HARNESS_OUTPUT_VERDICT_H_
#define TESTS_HARNESS_OUTPUT_VERDICT_H_

#include <string>
#include <vector>

// The whole output of a run on one thread, byte for byte.
std::string single_thread_output();

// The thread that owns each index 0 to 1000 in a team of `team_size`,
// counted out block by block: the first 1001 % team_size threads take one
// index more than the rest.
std::vector<int> block_owners(int team_size);

// Judges the output of a whole run on a team of `team_size` threads (0
// when the size is not known): every line has its form, every index appears
// once, each thread's indices are consecutive and ascending, each shown sum
// is within what the additions so far allow, and the closing records come
// last with the result 500500. In output order the shown sum never falls,
// is never below the indices of all records so far, and ends at 500500.
// Returns "" or the first fault found.
std::string output_verdict(const std::string& output, int team_size);

#endif  // TESTS_HARNESS_OUTPUT_VERDICT_H_
