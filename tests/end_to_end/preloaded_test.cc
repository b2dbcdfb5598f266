// Tests of the built programs with a small library preloaded into them: one
// that makes a chosen write or the close of standard output fail, one that
// watches the summation loop's heap allocations, one that watches which
// thread writes each record. None changes the programs.
#include <gtest/gtest.h>
#include <regex.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "records/output_unit.h"
#include "tests/harness/built_programs.h"
#include "tests/harness/exit_status.h"
#include "tests/harness/output_verdict.h"
#include "tests/harness/run_program.h"

namespace {

// The first `count` lines of `text`.
std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int n = 0; n < count; ++n) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// Whether `text` holds a match of the extended regular expression
// `pattern`, in which ^ and $ stand for the start and end of the text.
// POSIX's matcher rather than <regex>, whose templates take longer to
// compile than all the rest of this file. It reads up to a null byte, so a
// text that holds one matches nothing: a report is text.
bool holds_match(const std::string& text, const char* pattern) {
  regex_t compiled;
  if (const int error = regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB); error != 0) {
    char reason[256];
    regerror(error, &compiled, reason, sizeof reason);
    ADD_FAILURE() << "/" << pattern << "/ does not compile: " << reason;
    return false;
  }
  const bool matched =
      text.find('\0') == std::string::npos && regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return matched;
}

// The error whose reason, as the C library gives it, is the longest: a
// report must hold it whole, with its line feed.
int error_with_the_longest_reason() {
  int longest = ENOSPC;
  // The tests run on one thread, so strerror's shared text is safe to use.
  // NOLINTBEGIN(concurrency-mt-unsafe)
  for (int error = 1; error < 256; ++error) {
    if (std::strlen(std::strerror(error)) > std::strlen(std::strerror(longest))) longest = error;
  }
  // NOLINTEND(concurrency-mt-unsafe)
  return longest;
}

// On a terminal each record is written when its statement closes, so the
// Nth write of a run on one thread is the Nth record: 1001 progress
// records, three blank records, the result record. A write that takes no
// byte and gives no reason is reported as a full device.
TEST(PreloadedPrograms, AFailedWriteNamesTheStatementItFailedIn) {
  const struct {
    int write_call;
    int line;
    int error;  // 0: the write returns 0
  } failures[] = {
      {1, 8, ENOSPC},     {1001, 8, ENOSPC},
      {1002, 11, ENOSPC}, {1003, 12, ENOSPC},
      {1004, 13, ENOSPC}, {1005, 14, ENOSPC},
      {1, 8, EIO},        {1, 8, 0},
      {1005, 14, 0},      {1005, 14, error_with_the_longest_reason()},
  };
  const std::string no_terminal = terminal_unavailable();
  if (!no_terminal.empty()) GTEST_SKIP() << "every run is on a terminal: " << no_terminal;
  for (const auto& failure : failures) {
    for (const built_program& p : programs) {
      const run_result result =
          run_program(p.path, one_thread,
                      {.environment = {"LD_PRELOAD=" FAIL_WRITE_LIBRARY,
                                       "FAIL_WRITE_CALL=" + std::to_string(failure.write_call),
                                       "FAIL_WRITE_ERROR=" + std::to_string(failure.error)},
                       .output = standard_output::terminal});
      const std::string what = std::string(p.name) + ", write " +
                               std::to_string(failure.write_call) + ", error " +
                               std::to_string(failure.error);
      // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread, as above
      const char* reason = std::strerror(failure.error == 0 ? ENOSPC : failure.error);
      EXPECT_TRUE(exited_with(result, exit_status_write_failed))
          << what << ": " << describe_status(result.wait_status);
      EXPECT_EQ(result.error, std::string(p.name) + ": line " + std::to_string(failure.line) +
                                  ", unit 6: write error: " + reason + "\n")
          << what;
      // Every record before the failed one arrived, and none after it.
      EXPECT_TRUE(result.output == first_lines(single_thread_output(), failure.write_call - 1))
          << what << ": " << result.output.size() << " bytes written";
    }
  }
}

// The failing-write library fails the chosen call alone, as it is told: a
// write that returns 0 and leaves errno as it was, or one that returns -1
// with the errno chosen. The programs report both as a write error, so only
// a fixture that prints what write gave tells them apart.
TEST(PreloadedPrograms, TheFailingWriteFailsTheChosenCallAsItIsTold) {
  const struct {
    int write_call;
    int error;       // 0: the write returns 0
    int returned;    // what the failed call returns
    int error_left;  // and the errno it leaves
  } failures[] = {
      {2, 0, 0, 0},
      {2, ENOSPC, -1, ENOSPC},
      {1, EIO, -1, EIO},
  };
  for (const auto& failure : failures) {
    const run_result result =
        run_program(WRITE_FIXTURE_PATH, one_thread,
                    {.environment = {"LD_PRELOAD=" FAIL_WRITE_LIBRARY,
                                     "FAIL_WRITE_CALL=" + std::to_string(failure.write_call),
                                     "FAIL_WRITE_ERROR=" + std::to_string(failure.error)}});
    const std::string what =
        "write " + std::to_string(failure.write_call) + ", error " + std::to_string(failure.error);
    EXPECT_TRUE(exited_with(result, exit_status_written))
        << what << ": " << describe_status(result.wait_status);
    std::string expected;
    for (int call = 1; call <= 3; ++call) {
      const bool fails = call == failure.write_call;
      expected += "write " + std::to_string(call) + ": " +
                  std::to_string(fails ? failure.returned : 2) + ", errno " +
                  std::to_string(fails ? failure.error_left : 0) + "\n";
    }
    EXPECT_EQ(result.error, expected) << what;
    // The failed call wrote nothing; the others wrote their two bytes.
    EXPECT_EQ(result.output, "w\nw\n") << what;
  }
}

// Some file systems report a failed write only when the file is closed. A
// close interrupted by a signal has closed the descriptor on Linux, and is
// no failure.
TEST(PreloadedPrograms, AFailedCloseIsAFailedWriteOfTheResultRecord) {
  const struct {
    int error;
    int status;
    const char* report;
  } closes[] = {
      {EIO, exit_status_write_failed, ": line 14, unit 6: write error: Input/output error\n"},
      {EDQUOT, exit_status_write_failed, ": line 14, unit 6: write error: Disk quota exceeded\n"},
      {EINTR, exit_status_written, nullptr},
  };
  const std::string no_terminal = terminal_unavailable();
  for (const auto& close : closes) {
    for (const auto output : {standard_output::pipe, standard_output::terminal}) {
      if (output == standard_output::terminal && !no_terminal.empty()) continue;
      for (const built_program& p : programs) {
        const run_result result =
            run_program(p.path, one_thread,
                        {.environment = {"LD_PRELOAD=" FAIL_WRITE_LIBRARY,
                                         "FAIL_CLOSE_ERROR=" + std::to_string(close.error)},
                         .output = output});
        const std::string what = std::string(p.name) + ", close error " +
                                 std::to_string(close.error) +
                                 (output == standard_output::pipe ? ", pipe" : ", terminal");
        EXPECT_TRUE(exited_with(result, close.status))
            << what << ": " << describe_status(result.wait_status);
        EXPECT_EQ(result.error, close.report == nullptr ? "" : p.name + std::string(close.report))
            << what;
        // The failure is found only after every byte was handed over.
        EXPECT_TRUE(result.output == single_thread_output()) << what;
      }
    }
  }
  if (!no_terminal.empty()) GTEST_SKIP() << "the runs on a terminal skipped: " << no_terminal;
}

// What the run watch reports of one run.
struct watched_run {
  std::string region;  // its first line
  long threads = -1;
  long in_order = -1;
  std::vector<std::pair<int, std::size_t>> writes;  // thread, bytes
  long would_block = -1;
  long would_block_again = -1;
  long polls_interrupted = -1;
  long data_pages = -1;
  long data_pages_written = -1;
};

// Reads the counts of the report's next line by `format`. Counts that do
// not parse are -1, which fails every test that reads them.
template <typename... Counts>
void read_counts(std::istream& in, const char* format, Counts&... counts) {
  std::string line;
  // NOLINTNEXTLINE(cert-err34-c): counts that do not parse are set to -1 below
  if (!std::getline(in, line) ||
      std::sscanf(line.c_str(), format, &counts...) != static_cast<int>(sizeof...(counts))) {
    ((counts = -1), ...);
  }
}

watched_run parse_watch(const std::string& report) {
  watched_run run;
  std::istringstream in(report);
  std::string line;
  std::getline(in, run.region);
  if (std::getline(in, line)) {
    std::istringstream words(line);
    std::string label;
    std::string threads_word;
    words >> label >> run.threads >> threads_word >> run.in_order;
    if (label != "queries:") run = {};
  }
  if (std::getline(in, line) && line.starts_with("writes:")) {
    std::istringstream each(line.substr(7));
    int thread = 0;
    char colon = 0;
    long bytes = 0;
    while (each >> thread >> colon >> bytes) {
      run.writes.emplace_back(thread, bytes < 0 ? 0 : static_cast<std::size_t>(bytes));
    }
  }
  read_counts(in, "would block: %ld, again at once: %ld", run.would_block, run.would_block_again);
  read_counts(in, "system calls: %ld polls interrupted", run.polls_interrupted);
  read_counts(in, "data pages: %ld of %ld written", run.data_pages_written, run.data_pages);
  return run;
}

// Checks that each write is one record and that a progress record comes
// from the thread whose static block holds its index; "" or the fault.
std::string check_writers(const std::string& output, const watched_run& run, int team_size) {
  const std::vector<int> owner = block_owners(team_size);
  std::size_t at = 0;
  for (std::size_t n = 0; n < run.writes.size(); ++n) {
    const auto [thread, bytes] = run.writes[n];
    const std::string record = output.substr(at, bytes);
    at += bytes;
    const std::string where = "write " + std::to_string(n + 1) + " \"" + record + "\": ";
    if (record.empty() || record.find('\n') != record.size() - 1) return where + "not one record";
    if (n >= owner.size()) {
      if (thread != -1) return where + "written by thread " + std::to_string(thread);
      continue;
    }
    const long index = std::strtol(record.substr(1, 11).c_str(), nullptr, 10);
    if (index < 0 || index >= static_cast<long>(owner.size())) return where + "no index";
    const int expected = owner[static_cast<std::size_t>(index)];
    if (thread != expected) {
      return where + "written by thread " + std::to_string(thread) + ", whose block it is not (" +
             std::to_string(expected) + ")";
    }
  }
  if (at != output.size()) return "the writes cover " + std::to_string(at) + " bytes of the output";
  return "";
}

// The check of the watch's writes rejects, for that alone, a run whose
// writes are each sound but leave part of the output unwritten by them.
TEST(PreloadedPrograms, WritesThatMissPartOfTheOutputAreRejected) {
  const run_result result = run_program(UNCOVERED_FIXTURE_PATH, one_thread,
                                        {.environment = {"LD_PRELOAD=" RUN_WATCH_LIBRARY}});
  ASSERT_TRUE(exited_with(result, 0)) << describe_status(result.wait_status) << result.error;
  EXPECT_EQ(result.output, " 0 0\nunseen\n");
  EXPECT_EQ(check_writers(result.output, parse_watch(result.error), 1),
            "the writes cover 5 bytes of the output")
      << result.error;
}

// The watches report what they see: run on a program that starts three
// threads bound its own way, passes data, asks for the thread number first
// and allocates in the region, each must say so.
TEST(PreloadedPrograms, TheWatchesReportWhatTheySee) {
  const run_result watched = run_program(REGION_FIXTURE_PATH, openmp_settings,
                                         {.environment = {"LD_PRELOAD=" RUN_WATCH_LIBRARY}});
  ASSERT_TRUE(exited_with(watched, 0)) << describe_status(watched.wait_status) << watched.error;
  const watched_run run = parse_watch(watched.error);
  long calls = 0;
  char data[8] = {};
  long threads = 0;
  long flags = 0;
  // A report that does not parse fails the counts of fields read.
  // NOLINTBEGIN(cert-err34-c)
  const int parsed =
      std::sscanf(run.region.c_str(), "region: %ld calls, data %7s %ld threads, flags %ld", &calls,
                  data, &threads, &flags);
  EXPECT_EQ(parsed, 4) << run.region;
  EXPECT_EQ(calls, 1) << run.region;
  EXPECT_STREQ(data, "set,") << run.region;
  EXPECT_EQ(threads, 3) << run.region;
  EXPECT_NE(flags, 0) << run.region << ": the binding asked for";
  EXPECT_EQ(run.threads, 3) << watched.error;
  EXPECT_EQ(run.in_order, 0) << watched.error;
  // Of the fixture's 40 pages the 20 written before the region count, and
  // neither the 10 only read nor the 10 written in it; of the rest of its
  // data, at most all.
  EXPECT_GE(run.data_pages_written, 20) << watched.error;
  EXPECT_LE(run.data_pages_written - 20, run.data_pages - 40) << watched.error;

  const run_result counted = run_program(REGION_FIXTURE_PATH, openmp_settings,
                                         {.environment = {"LD_PRELOAD=" LOOP_ALLOCATIONS_LIBRARY}});
  ASSERT_TRUE(exited_with(counted, 0)) << describe_status(counted.wait_status) << counted.error;
  long allocations = -1;
  EXPECT_EQ(std::sscanf(counted.error.c_str(), "summation loop: %ld threads, %ld allocations",
                        &threads, &allocations),
            2)
      << counted.error;
  // NOLINTEND(cert-err34-c)
  EXPECT_EQ(threads, 3) << counted.error;
  EXPECT_GE(allocations, 3) << counted.error;
}

// Each watch reports what it exists to see, run on a fixture that does
// what the programs never do: a count that stays at the programs' values
// whatever the program does, or counts what it should not, fails here.
TEST(PreloadedPrograms, EachWatchCountsWhatAFixtureDoes) {
  const struct {
    const char* fixture;
    const char* library;
    const char* setting;  // one more NAME=value, or ""
    standard_output output;
    const char* report;  // what the report must hold
  } cases[] = {
      {TEAM_FIXTURE_PATH, RUN_WATCH_LIBRARY, "", standard_output::pipe, "^region: 2 calls,"},
      {TEAM_FIXTURE_PATH, RUN_WATCH_LIBRARY, "", standard_output::pipe,
       "\nqueries: 4 threads, 1 in order\n"},
      {TEAM_FIXTURE_PATH, RUN_WATCH_LIBRARY, "", standard_output::pipe,
       "\nwrites: 2:2 1:2 0:2 -1:2\n"},
      {RETRY_FIXTURE_PATH, RUN_WATCH_LIBRARY, "", standard_output::slow_non_blocking_pipe,
       "\nwould block: [1-9][0-9]*, again at once: [1-9][0-9]*\n"},
      {SYSCALL_FIXTURE_PATH, RUN_WATCH_LIBRARY, "WATCH_ALARM_MICROSECONDS=1000",
       standard_output::pipe, "\nsystem calls: 1 polls interrupted\n"},
      {ALLOCATION_FIXTURE_PATH, LOOP_ALLOCATIONS_LIBRARY, "", standard_output::pipe,
       "^summation loop: 2 threads, 9 allocations\n$"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> environment = {std::string("LD_PRELOAD=") + c.library};
    if (*c.setting != '\0') environment.emplace_back(c.setting);
    const run_result result =
        run_program(c.fixture, thread_team(2), {.environment = environment, .output = c.output});
    EXPECT_TRUE(exited_with(result, 0)) << c.fixture << ": " << describe_status(result.wait_status);
    EXPECT_TRUE(holds_match(result.error, c.report))
        << c.fixture << " under " << c.library << " reported:\n"
        << result.error.substr(0, 300) << "\nnot /" << c.report << "/";
  }
}

// The output checker derives each record's thread from its index; this
// watches which thread really wrote it, and that each thread asked for the
// team size and then its number before anything else.
TEST(PreloadedPrograms, EachThreadAsksFirstAndWritesItsOwnBlock) {
  const std::string no_terminal = terminal_unavailable();
  if (!no_terminal.empty()) GTEST_SKIP() << "every run is on a terminal: " << no_terminal;
  const std::string not_started = run_on_every_team_size(
      {1, 2, 3, 7, 16, 1001},
      {.environment = {"LD_PRELOAD=" RUN_WATCH_LIBRARY}, .output = standard_output::terminal},
      [](const run_result& result, int team_size, const std::string& what) {
        EXPECT_TRUE(exited_with(result, exit_status_written))
            << what << ": " << describe_status(result.wait_status);
        EXPECT_EQ(output_verdict(result.output, team_size), "") << what;
        const watched_run run = parse_watch(result.error);
        // One region with the runtime's default team and no binding of its own.
        EXPECT_EQ(run.region, "region: 1 calls, data null, 0 threads, flags 0") << what;
        EXPECT_EQ(run.threads, team_size) << what << ": " << result.error.substr(0, 200);
        EXPECT_EQ(run.in_order, team_size) << what << ": threads that asked in order";
        EXPECT_EQ(run.writes.size(), std::size_t{1005}) << what;
        EXPECT_EQ(check_writers(result.output, run, team_size), "") << what;
      });
  if (!not_started.empty())
    GTEST_SKIP() << "the machine could not start the team:\n" << not_started;
}

// An invalid team size is the OpenMP runtime's business: the programs warn
// as the runtime alone warns with the same setting, run the team that it
// runs by default, and end as it ends, whatever its version says.
TEST(PreloadedPrograms, AnInvalidTeamSizeIsLeftToTheRuntime) {
  for (const char* value : {"abc", "0", "-3", ""}) {
    const std::string setting = std::string("OMP_NUM_THREADS=") + value;
    const run_result runtime =
        run_program(RUNTIME_ALONE_PATH, openmp_settings, {.environment = {setting}});
    ASSERT_TRUE(exited_with(runtime, 0))
        << setting << ", the runtime alone: " << describe_status(runtime.wait_status);
    ASSERT_NE(runtime.error, "") << setting << ": the runtime alone gave no warning to compare";
    const int default_team = std::stoi(runtime.output);
    for (const built_program& p : programs) {
      const run_result result = run_program(
          p.path, openmp_settings, {.environment = {setting, "LD_PRELOAD=" RUN_WATCH_LIBRARY}});
      const std::string what = std::string(p.name) + ", " + setting;
      EXPECT_TRUE(exited_with(result, exit_status_written))
          << what << ": " << describe_status(result.wait_status);
      // The runtime warns as it starts; the watch reports after the run.
      const bool warned = result.error.starts_with(runtime.error);
      EXPECT_TRUE(warned) << what << " wrote:\n"
                          << result.error.substr(0, 200) << "\nthe runtime alone:\n"
                          << runtime.error;
      const std::string report = warned ? result.error.substr(runtime.error.size()) : "";
      EXPECT_EQ(parse_watch(report).threads, default_team)
          << what << ": threads in the team; after the warning came:\n"
          << report.substr(0, 200);
      EXPECT_EQ(output_verdict(result.output, default_team), "") << what;
    }
  }
}

// A small non-blocking pipe, read slowly, is full for most of the run: every
// write that finds it full must wait until it has room, not try again at
// once, and a wait that a signal interrupts must go on waiting.
TEST(PreloadedPrograms, AFullNonBlockingPipeIsWaitedOnNotRetriedAtOnce) {
  const std::string not_started = run_on_every_team_size(
      {1, 4},
      {.environment = {"LD_PRELOAD=" RUN_WATCH_LIBRARY, "WATCH_ALARM_MICROSECONDS=200"},
       .output = standard_output::slow_non_blocking_pipe},
      [](const run_result& result, int team_size, const std::string& what) {
        EXPECT_TRUE(exited_with(result, exit_status_written))
            << what << ": " << describe_status(result.wait_status);
        EXPECT_EQ(output_verdict(result.output, team_size), "") << what;
        const watched_run run = parse_watch(result.error);
        EXPECT_GT(run.would_block, 0) << what << ": the pipe was never full";
        EXPECT_GT(run.polls_interrupted, 0) << what << ": no wait was interrupted";
        EXPECT_EQ(run.would_block_again, 0) << what << " of " << run.would_block;
      });
  if (!not_started.empty())
    GTEST_SKIP() << "the machine could not start the team:\n" << not_started;
}

// The buffer's pages are mapped in before the team starts, at any team size
// and wherever the output goes: a fault taken inside the region would be
// taken while the team waits for the unit.
TEST(PreloadedPrograms, TheBuffersPagesAreMappedInBeforeTheRegion) {
  constexpr long buffer_pages = output_unit_capacity / 4096;
  const std::string no_terminal = terminal_unavailable();
  for (const standard_output output : {standard_output::pipe, standard_output::terminal}) {
    if (output == standard_output::terminal && !no_terminal.empty()) continue;
    const std::string not_started = run_on_every_team_size(
        {1, 16}, {.environment = {"LD_PRELOAD=" RUN_WATCH_LIBRARY}, .output = output},
        [&](const run_result& result, int /*team_size*/, const std::string& program) {
          const std::string what =
              program + (output == standard_output::terminal ? ", a terminal" : ", a pipe");
          EXPECT_TRUE(exited_with(result, exit_status_written))
              << what << ": " << describe_status(result.wait_status);
          const watched_run run = parse_watch(result.error);
          EXPECT_GE(run.data_pages_written, buffer_pages) << what << ": " << result.error;
        });
    if (!not_started.empty())
      GTEST_SKIP() << "the machine could not start the team:\n" << not_started;
  }
  if (!no_terminal.empty()) GTEST_SKIP() << "the runs on a terminal skipped: " << no_terminal;
}

TEST(PreloadedPrograms, TheSummationLoopAllocatesNothing) {
  const std::string not_started = run_on_every_team_size(
      {1, 2, 16, 1001, 1500}, {.environment = {"LD_PRELOAD=" LOOP_ALLOCATIONS_LIBRARY}},
      [](const run_result& result, int team_size, const std::string& what) {
        EXPECT_TRUE(exited_with(result, exit_status_written))
            << what << ": " << describe_status(result.wait_status);
        EXPECT_EQ(output_verdict(result.output, team_size), "") << what;
        EXPECT_EQ(result.error,
                  "summation loop: " + std::to_string(team_size) + " threads, 0 allocations\n")
            << what;
      });
  if (!not_started.empty())
    GTEST_SKIP() << "the machine could not start the team:\n" << not_started;
}

}  // namespace
