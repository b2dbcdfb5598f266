#ifndef TESTS_HARNESS_OUTPUT_VERDICT_H_
#define TESTS_HARNESS_OUTPUT_VERDICT_H_

#include <string>
#include <vector>

// What a whole run writes, laid out by printf from the README's description
// rather than by the code under test, so that the tests, the fixtures that
// stand in for a program and the judge below share one reading of it.
inline constexpr int run_indices = 1001;        // the indices 0 to 1000
inline constexpr long long run_total = 500500;  // their sum, the result

// A progress record without its line feed: a blank, the index, three
// blanks and the sum, each integer right-aligned in 11 characters.
std::string progress_record(long long index, long long sum);

// A blank record without its line feed: two blanks. A run writes three.
inline constexpr const char* blank_record = "  ";

// The result record without its line feed: a blank, "hasilnya adalah ", a
// blank and the sum 500500 in 11 characters.
std::string result_record();

// The indices from `first` up to, but not including, `end`.
struct thread_block {
  long long first;
  long long end;
};

// The static block of `thread` in a team of `team_size`: consecutive blocks
// in thread order, the first 1001 % team_size of them one index longer than
// the rest, and empty ones for threads beyond the 1001st.
thread_block block_of_thread(int team_size, int thread);

// The thread that owns each index 0 to 1000 in a team of `team_size`, by the
// blocks above.
std::vector<int> block_owners(int team_size);

// The whole output of a run on one thread, byte for byte.
std::string single_thread_output();

// Judges the output of a whole run on a team of `team_size` threads (0
// when the size is not known): every line has its form, every index appears
// once, each thread's indices are consecutive and ascending from its block's
// first, each thread's sum grows by at least its index (on one thread, by
// exactly that), and the closing records come last with the result 500500.
// In output order the shown sum never falls, is never below the indices of
// all records so far and never above 500500. Returns "" or the first fault
// found.
std::string output_verdict(const std::string& output, int team_size);

#endif  // TESTS_HARNESS_OUTPUT_VERDICT_H_
