// The output verdict against outputs made by a small model of a run: threads
// that each add an index to the sum and then show it, in an order that a
// schedule chooses. Sound runs must be accepted, and each fault made in one
// rejected with exactly its reason. The model lays its records out and
// splits the indices into blocks by the judge's own rules, which are first
// held to the README's examples.
#include "tests/harness/output_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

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
  for (int thread = 0; thread < team_size; ++thread) {
    const thread_block block = block_of_thread(team_size, thread);
    threads.push_back({block.first, block.end, false});
  }
  long long sum = 0;
  lines out;
  const auto step = [&](model_thread& thread) {
    if (thread.added) {
      out.push_back(progress_record(thread.next++, sum));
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
  out.insert(out.end(), {blank_record, blank_record, blank_record, result_record()});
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

// The verdict on a progress line: where it is, what it says, and why not.
std::string at_line(int line, const std::string& text, const std::string& reason) {
  return "line " + std::to_string(line) + " \"" + text + "\": " + reason;
}

void no_edit(lines& /*run*/) {}

struct verdict_case {
  const char* what;
  int team_size;  // 0: judged with the team size unknown, modelled on one thread
  std::vector<int> schedule;
  void (*edit)(lines&);
  std::string reason;  // the whole verdict; empty for a sound run
};

// The README's layouts, and its rule of blocks: with n threads, the first
// 1001 mod n take one index more than the rest; beyond the 1001st, none.
TEST(OutputVerdict, LaysOutRecordsAndSplitsBlocksAsTheReadmeSays) {
  EXPECT_EQ(progress_record(3, 6), "           3             6");
  EXPECT_EQ(progress_record(1000, 500500), "        1000        500500");
  EXPECT_EQ(std::string(blank_record), "  ");
  EXPECT_EQ(result_record(), " hasilnya adalah       500500");
  const struct {
    int team_size;
    int thread;
    long long first;
    long long end;
  } blocks[] = {
      {1, 0, 0, 1001},         {2, 0, 0, 501},           {2, 1, 501, 1001},        {3, 0, 0, 334},
      {3, 2, 668, 1001},       {7, 6, 858, 1001},        {1000, 0, 0, 2},          {1000, 1, 2, 3},
      {1000, 999, 1000, 1001}, {2048, 1000, 1000, 1001}, {2048, 1001, 1001, 1001},
  };
  for (const auto& b : blocks) {
    const thread_block block = block_of_thread(b.team_size, b.thread);
    EXPECT_EQ(block.first, b.first) << "thread " << b.thread << " of " << b.team_size;
    EXPECT_EQ(block.end, b.end) << "thread " << b.thread << " of " << b.team_size;
  }
  const std::vector<int> owners = block_owners(2048);
  ASSERT_EQ(owners.size(), 1001U);
  EXPECT_EQ(owners[1000], 1000);
  EXPECT_EQ(block_owners(2)[500], 0);
  EXPECT_EQ(block_owners(2)[501], 1);
}

// Each rule of the verdict has a row that it alone rejects, so that without
// that rule the row would be accepted, except three rules that a fault never
// passes alone, each of whose rows then gets another rule's reason instead:
// the length of a progress line (a line of another length never equals the
// layout of its numbers; the length only lets them be read), a thread's
// block's first index (every index appears once, so one skipped at a block's
// start appears later and breaks the thread's consecutive indices), and the
// exact sums on one thread (its sums may only grow by at least each index
// and stay within 500500, the indices' total, so they can never run ahead).
TEST(OutputVerdict, AcceptsSoundRunsAndRejectsEachFaultWithItsReason) {
  const verdict_case cases[] = {
      {"one thread", 1, {}, no_edit, ""},
      {"one thread, team size unknown", 0, {}, no_edit, ""},
      {"three threads in lockstep", 3, rounds(3, 300), no_edit, ""},
      {"seven threads in a drawn order", 7, drawn(7, 3000), no_edit, ""},
      {"more threads than indices", 2048, drawn(2048, 3000), no_edit, ""},
      // Thread 2 and thread 1 add before thread 0 shows 1002; thread 1 then shows less.
      {"a falling sum",
       3,
       {2, 1, 0, 0, 1},
       [](lines& run) { run[1] = progress_record(334, 334); },
       at_line(2, progress_record(334, 334), "sum 334 below the 1002 of the record before")},
      // Thread 1 adds 501 before thread 0 shows 0 and 1.
      {"a thread's sum grown by less than its index",
       2,
       {1, 0, 0, 0, 0},
       [](lines& run) { run[1] = progress_record(1, 501); },
       at_line(2, progress_record(1, 501), "sum grew by less than the index")},
      {"a sum below the indices so far",
       2,
       {},
       [](lines& run) { run[501] = progress_record(501, total_to(501) - 1); },
       at_line(502, progress_record(501, 125750),
               "sum 125750 below 125751, the indices of the records up to here")},
      {"a sum above the total",
       1,
       {},
       [](lines& run) { run[1000] = progress_record(1000, 500501); },
       at_line(1001, progress_record(1000, 500501), "sum above the total 500500")},
      {"a sum above the total, team size unknown",
       0,
       {},
       [](lines& run) { run[1000] = progress_record(1000, 500501); },
       at_line(1001, progress_record(1000, 500501), "sum above the total 500500")},
      {"an index missing",
       1,
       {},
       [](lines& run) { run.erase(run.begin() + 500); },
       "expected 1005 lines, got 1004"},
      {"the result record written twice",
       1,
       {},
       [](lines& run) { run.push_back(run.back()); },
       "expected 1005 lines, got 1006"},
      {"an index repeated in place of another",
       0,
       {},
       [](lines& run) { run[5] = progress_record(4, total_to(5)); },
       at_line(6, progress_record(4, 15), "index repeated")},
      {"an index beyond the last",
       0,
       {},
       [](lines& run) { run[1000] = progress_record(1001, 500500); },
       at_line(1001, progress_record(1001, 500500), "index out of range")},
      {"an index below the first",
       0,
       {},
       [](lines& run) { run[0] = progress_record(-1, 0); },
       at_line(1, progress_record(-1, 0), "index out of range")},
      {"a thread that starts inside its block",
       2,
       {},
       [](lines& run) { std::swap(run[501], run[502]); },
       at_line(502, progress_record(502, total_to(502)), "not its block's first")},
      {"a thread's indices out of order",
       1,
       {},
       [](lines& run) {
         run[10] = progress_record(11, total_to(11));
         run[11] = progress_record(10, total_to(11));
       },
       at_line(11, progress_record(11, 66), "thread's indices not consecutive")},
      // Thread 1 shows 501 first, and thread 0 shows 2 before 1 with sums
      // that every other rule allows.
      {"a thread's indices out of order, and nothing else",
       2,
       {1},
       [](lines& run) {
         run[2] = progress_record(2, 503);
         run[3] = progress_record(1, 504);
       },
       at_line(3, progress_record(2, 503), "thread's indices not consecutive")},
      {"one thread's sum ahead of its additions",
       1,
       {},
       [](lines& run) { run[0] = progress_record(0, 1); },
       at_line(1, progress_record(0, 1), "sum 1 on one thread, not 0, the indices up to here")},
      {"a line of the wrong length",
       1,
       {},
       [](lines& run) { run[3] += " "; },
       at_line(4, progress_record(3, 6) + " ", "not a progress record")},
      {"a line laid out otherwise",
       1,
       {},
       [](lines& run) { run[3] = " 00000000003             6"; },
       at_line(4, " 00000000003             6", "not a progress record")},
      {"a blank record missing",
       1,
       {},
       [](lines& run) { run.erase(run.begin() + 1001); },
       "expected 1005 lines, got 1004"},
      {"the first blank record of one blank",
       1,
       {},
       [](lines& run) { run[1001] = " "; },
       "line 1002 is not a blank record"},
      {"a blank record of three blanks",
       1,
       {},
       [](lines& run) { run[1002] = "   "; },
       "line 1003 is not a blank record"},
      {"the last blank record empty",
       1,
       {},
       [](lines& run) { run[1003] = ""; },
       "line 1004 is not a blank record"},
      {"a progress record after the blanks",
       1,
       {},
       [](lines& run) { std::rotate(run.begin() + 1000, run.begin() + 1001, run.end() - 1); },
       at_line(1001, "  ", "not a progress record")},
      {"a wrong sum in the result",
       1,
       {},
       [](lines& run) { run.back() = " hasilnya adalah       500501"; },
       "last line \" hasilnya adalah       500501\" is not the result"},
      {"a wrong text in the result",
       1,
       {},
       [](lines& run) { run.back() = " hasilnya adalam       500500"; },
       "last line \" hasilnya adalam       500500\" is not the result"},
  };
  for (const verdict_case& c : cases) {
    lines run = model_run(std::max(c.team_size, 1), c.schedule);
    c.edit(run);
    EXPECT_EQ(output_verdict(joined(run), c.team_size), c.reason) << c.what;
  }
  // The harness's expected run on one thread is the model's.
  EXPECT_TRUE(single_thread_output() == joined(model_run(1, {})));
  // A result record without its line feed is no result record.
  std::string unterminated = joined(model_run(1, {}));
  unterminated.pop_back();
  EXPECT_EQ(output_verdict(unterminated, 1),
            "last line \"(unterminated)  hasilnya adalah       500500\" is not the result");
}

}  // namespace
