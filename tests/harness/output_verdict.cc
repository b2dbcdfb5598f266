#include "tests/harness/output_verdict.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Reads a progress line; false when it is not one, to the byte. The length
// is tested first only so that the fields can be read: a line of another
// length can never equal the layout of the numbers read from it.
bool parse_progress(const std::string& line, long long& index, long long& sum) {
  if (line.size() != 26) return false;
  index = std::strtoll(line.substr(1, 11).c_str(), nullptr, 10);
  sum = std::strtoll(line.substr(15, 11).c_str(), nullptr, 10);
  return line == progress_record(index, sum);
}

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  if (start != output.size()) lines.push_back("(unterminated) " + output.substr(start));
  return lines;
}

struct thread_progress {
  long long last = -1;
  long long sum = 0;
};

}  // namespace

std::string progress_record(long long index, long long sum) {
  char line[64];
  (void)std::snprintf(line, sizeof line, " %11lld   %11lld", index, sum);
  return line;
}

std::string result_record() {
  char line[64];
  (void)std::snprintf(line, sizeof line, " hasilnya adalah  %11lld", run_total);
  return line;
}

thread_block block_of_thread(int team_size, int thread) {
  const long long base = run_indices / team_size;
  const long long longer = run_indices % team_size;
  const long long first = thread * base + std::min<long long>(thread, longer);
  return {first, first + base + (thread < longer ? 1 : 0)};
}

std::vector<int> block_owners(int team_size) {
  std::vector<int> owner;
  for (int thread = 0; thread < std::min(team_size, run_indices); ++thread) {
    const thread_block block = block_of_thread(team_size, thread);
    owner.insert(owner.end(), static_cast<std::size_t>(block.end - block.first), thread);
  }
  return owner;
}

std::string single_thread_output() {
  std::string output;
  for (long long index = 0, sum = 0; index < run_indices; ++index) {
    sum += index;
    output += progress_record(index, sum) + "\n";
  }
  for (int blank = 0; blank < 3; ++blank) output += std::string(blank_record) + "\n";
  return output + result_record() + "\n";
}

std::string output_verdict(const std::string& output, int team_size) {
  const std::vector<std::string> lines = lines_of(output);
  if (lines.size() != run_indices + 4)
    return "expected 1005 lines, got " + std::to_string(lines.size());
  const std::vector<int> owner = block_owners(team_size);
  std::vector<bool> seen(run_indices, false);
  // Threads beyond the 1001st own no index and are never looked up.
  std::vector<thread_progress> threads(static_cast<std::size_t>(std::min(team_size, run_indices)));
  // In output order: the sum shown before, and the indices of all records so far.
  long long previous_sum = 0;
  long long closed_total = 0;
  for (std::size_t n = 0; n < run_indices; ++n) {
    const std::string where = "line " + std::to_string(n + 1) + " \"" + lines[n] + "\": ";
    long long index = 0;
    long long sum = 0;
    if (!parse_progress(lines[n], index, sum)) return where + "not a progress record";
    // A negative index, made unsigned, is out of range too.
    const auto at = static_cast<std::size_t>(index);
    if (at >= run_indices) return where + "index out of range";
    if (seen[at]) return where + "index repeated";
    seen[at] = true;
    if (sum > run_total) return where + "sum above the total 500500";
    // A record read the sum while holding the unit that every earlier record
    // had released, after each of their additions and its own. Below the
    // total of 500500 and never below the running total, the last record
    // shows exactly 500500. The running total is never below the record's
    // own index, so a sum below that needs no rule of its own.
    closed_total += index;
    if (sum < previous_sum) {
      return where + "sum " + std::to_string(sum) + " below the " + std::to_string(previous_sum) +
             " of the record before";
    }
    if (sum < closed_total) {
      return where + "sum " + std::to_string(sum) + " below " + std::to_string(closed_total) +
             ", the indices of the records up to here";
    }
    previous_sum = sum;
    if (team_size == 0) continue;
    thread_progress& thread = threads[static_cast<std::size_t>(owner[at])];
    if (thread.last < 0) {
      if (at > 0 && owner[at - 1] == owner[at]) return where + "not its block's first";
    } else {
      if (index != thread.last + 1) return where + "thread's indices not consecutive";
      if (sum < thread.sum + index) return where + "sum grew by less than the index";
    }
    // One thread makes every addition itself, each just before its record.
    if (team_size == 1 && sum != closed_total) {
      return where + "sum " + std::to_string(sum) + " on one thread, not " +
             std::to_string(closed_total) + ", the indices up to here";
    }
    thread.last = index;
    thread.sum = sum;
  }
  for (std::size_t n = run_indices; n < run_indices + 3; ++n) {
    if (lines[n] != blank_record) return "line " + std::to_string(n + 1) + " is not a blank record";
  }
  if (lines.back() != result_record())
    return "last line \"" + lines.back() + "\" is not the result";
  return "";
}
