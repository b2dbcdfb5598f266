// The output verdict against outputs made by a small model of a run: threads
// that each add an index to the sum and then show it, in an order that a
// schedule chooses. Sound runs must be accepted, and each fault made in one
// rejected with its reason.
#include "tests/harness/output_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

constexpr long long indices = 1001;

std::string record(long long index, long long sum) {
  char line[64];
  (void)std::snprintf(line, sizeof line, " %11lld   %11lld", index, sum);
  return line;
}

// sum(0..index), the sum shown after the additions of the indices up to it.
constexpr long long total_to(long long index) { return index * (index + 1) / 2; }

struct model_thread {
  long long next;
  long long end;
  bool added;  // its next index is added and not yet shown
};

// The lines of a run on `team_size` threads. Each entry of `schedule` makes
// that thread take its next step: add its next index to the sum, or show the
// sum in that index's record. Then the threads show what they have added,
// and each runs the rest of its block in turn.
lines model_run(int team_size, const std::vector<int>& schedule) {
  std::vector<model_thread> threads;
  for (long long thread = 0, first = 0; thread < team_size; ++thread) {
    const long long count = indices / team_size + (thread < indices % team_size ? 1 : 0);
    threads.push_back({first, first + count, false});
    first += count;
  }
  long long sum = 0;
  lines out;
  const auto step = [&](model_thread& thread) {
    if (thread.added) {
      out.push_back(record(thread.next++, sum));
      thread.added = false;
    } else if (thread.next < thread.end) {
      sum += thread.next;
      thread.added = true;
    }
  };
  for (const int thread : schedule) step(threads[static_cast<std::size_t>(thread)]);
  for (model_thread& thread : threads) {
    if (thread.added) step(thread);
  }
  for (model_thread& thread : threads) {
    while (thread.next < thread.end) {
      step(thread);
      step(thread);
    }
  }
  out.insert(out.end(), {"  ", "  ", "  ", " hasilnya adalah       500500"});
  return out;
}

std::string joined(const lines& run) {
  std::string output;
  for (const std::string& line : run) output += line + "\n";
  return output;
}

// Every thread adds, then every thread shows, round after round.
std::vector<int> rounds(int team_size, int count) {
  std::vector<int> schedule;
  for (int round = 0; round < count; ++round) {
    for (int step = 0; step < 2; ++step) {
      for (int thread = 0; thread < team_size; ++thread) schedule.push_back(thread);
    }
  }
  return schedule;
}

// Steps of threads drawn at random, from a fixed seed so that every run
// judges the same outputs.
std::vector<int> drawn(int team_size, int count) {
  std::mt19937 random(26);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  std::uniform_int_distribution<int> thread(0, team_size - 1);
  std::vector<int> schedule(static_cast<std::size_t>(count));
  for (int& each : schedule) each = thread(random);
  return schedule;
}

void no_edit(lines& /*run*/) {}

struct verdict_case {
  const char* what;
  int team_size;  // 0: judged with the team size unknown, modelled on one thread
  std::vector<int> schedule;
  void (*edit)(lines&);
  // The reason expected, by its beginning and its end; both empty for a sound run.
  const char* begins;
  const char* ends;
};

TEST(OutputVerdict, AcceptsSoundRunsAndRejectsEachFaultWithItsReason) {
  const verdict_case cases[] = {
      {"one thread", 1, {}, no_edit, "", ""},
      {"one thread, team size unknown", 0, {}, no_edit, "", ""},
      {"three threads in lockstep", 3, rounds(3, 300), no_edit, "", ""},
      {"seven threads in a drawn order", 7, drawn(7, 3000), no_edit, "", ""},
      {"more threads than indices", 2048, drawn(2048, 3000), no_edit, "", ""},
      // Thread 2 and thread 1 add before thread 0 shows 1002; thread 1 then shows less.
      {"a falling sum",
       3,
       {2, 1, 0, 0, 1},
       [](lines& run) { run[1] = record(334, 334); },
       "line 2 ",
       "sum 334 below the 1002 of the record before"},
      // Thread 1 adds 501 before thread 0 shows 0 and 1.
      {"a thread's sum grown by less than its index",
       2,
       {1, 0, 0, 0, 0},
       [](lines& run) { run[1] = record(1, 501); },
       "line 2 ",
       "sum grew by less than the index"},
      {"a sum below the indices so far",
       2,
       {},
       [](lines& run) { run[501] = record(501, total_to(501) - 1); },
       "line 502 ",
       "sum 125750 below 125751, the indices of the records up to here"},
      {"a sum above the total",
       1,
       {},
       [](lines& run) { run[1000] = record(1000, 500501); },
       "line 1001 ",
       "sum out of range"},
      {"an index missing",
       1,
       {},
       [](lines& run) { run.erase(run.begin() + 500); },
       "expected 1005 lines, got 1004",
       ""},
      {"an index repeated in place of another",
       0,
       {},
       [](lines& run) { run[5] = record(4, total_to(5)); },
       "line 6 ",
       "index repeated"},
      {"an index out of range",
       0,
       {},
       [](lines& run) { run[1000] = record(1001, 500500); },
       "line 1001 ",
       "index out of range"},
      {"a thread that starts inside its block",
       2,
       {},
       [](lines& run) { std::swap(run[501], run[502]); },
       "line 502 ",
       "not its block's first"},
      {"a thread's indices out of order",
       1,
       {},
       [](lines& run) {
         run[10] = record(11, total_to(11));
         run[11] = record(10, total_to(11));
       },
       "line 11 ",
       "thread's indices not consecutive"},
      {"a line of the wrong length",
       1,
       {},
       [](lines& run) { run[3] += " "; },
       "line 4 ",
       "not a progress record"},
      {"a line laid out otherwise",
       1,
       {},
       [](lines& run) { run[3] = " 00000000003             6"; },
       "line 4 ",
       "not a progress record"},
      {"a blank record missing",
       1,
       {},
       [](lines& run) { run.erase(run.begin() + 1001); },
       "expected 1005 lines, got 1004",
       ""},
      {"a blank record of three blanks",
       1,
       {},
       [](lines& run) { run[1002] = "   "; },
       "line 1003 is not a blank record",
       ""},
      {"a progress record after the blanks",
       1,
       {},
       [](lines& run) { std::rotate(run.begin() + 1000, run.begin() + 1001, run.end() - 1); },
       "line 1001 ",
       "not a progress record"},
      {"a wrong sum in the result",
       1,
       {},
       [](lines& run) { run.back() = " hasilnya adalah       500501"; },
       "last line ",
       "is not the result"},
      {"a wrong text in the result",
       1,
       {},
       [](lines& run) { run.back() = " hasilnya adalam       500500"; },
       "last line ",
       "is not the result"},
  };
  for (const verdict_case& c : cases) {
    lines run = model_run(std::max(c.team_size, 1), c.schedule);
    c.edit(run);
    const std::string verdict = output_verdict(joined(run), c.team_size);
    if (*c.begins == '\0') {
      EXPECT_EQ(verdict, "") << c.what;
    } else {
      EXPECT_TRUE(verdict.starts_with(c.begins) && verdict.ends_with(c.ends) &&
                  verdict.size() > std::string(c.ends).size())
          << c.what << ": " << (verdict.empty() ? "accepted" : verdict);
    }
  }
  // The harness's expected run on one thread is the model's.
  EXPECT_TRUE(single_thread_output() == joined(model_run(1, {})));
  // A result record without its line feed is no result record.
  std::string unterminated = joined(model_run(1, {}));
  unterminated.pop_back();
  EXPECT_TRUE(output_verdict(unterminated, 1).ends_with("is not the result")) << unterminated;
}

}  // namespace
