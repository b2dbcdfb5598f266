#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/harness/built_programs.h"
#include "tests/harness/exit_status.h"
#include "tests/harness/output_verdict.h"
#include "tests/harness/run_program.h"

namespace {

// The harness's table of programs, which every test here runs, holds every
// program that the build makes: one added to the build's list and not to
// the table, or a table cut to one program, fails here.
TEST(Programs, TheTestsRunEveryProgramThatTheBuildMakes) {
  std::string names;
  // The separator goes in only once `names` holds something, so two entries give "pomfrix quandel"
  // with no leading or trailing space. The comparison is therefore sensitive to order: the build's
  // list must name the programs in the table's order.
  for (const built_program& p : programs) names += (names.empty() ? "" : " ") + std::string(p.name);
  EXPECT_EQ(names, BUILT_PROGRAMS);
}

// The harness's loop runs every program of its table, which the test above
// holds to the build's list, on every team size it is given.
TEST(Programs, TheHarnessRunsEveryProgramOnEveryTeamSize) {
  std::string runs;
  const std::string not_started =
      run_on_every_team_size({1, 2}, {}, [&](const run_result&, int, const std::string& what) {
        runs += (runs.empty() ? "" : ", ") + what;
      });
  std::string every_run;
  for (const int team_size : {1, 2}) {
    for (const built_program& p : programs) {
      every_run += (every_run.empty() ? "" : ", ") + std::string(p.name) + " on " +
                   std::to_string(team_size);
    }
  }
  EXPECT_EQ(runs, every_run) << not_started;
}

// The harness skips a run only when the runtime could not start its team,
// as the README's table of statuses has it: status 1, no output and the
// runtime's line alone. A crash or another end after such a line, and a
// silent status 1, are handed to the test's judge to fail there
// (tests/fixtures/failing_program.cc).
TEST(Programs, TheHarnessSkipsOnlyATeamThatCouldNotStart) {
  const struct {
    const char* fault;
    bool skipped;
  } cases[] = {
      {"not_started", true},
      {"crash_after_runtime_line", false},
      {"runtime_line_after_output", false},
      {"runtime_line_and_another", false},
      {"silent_status_1", false},
      {"", false},
  };
  const built_program fixture[] = {{"failing_program", FAILING_PROGRAM_PATH}};
  for (const auto& c : cases) {
    int judged = 0;
    const std::string not_started = run_on_every_team_size(
        {1}, {.environment = {std::string("FAILING_PROGRAM_FAULT=") + c.fault}},
        [&](const run_result&, int, const std::string&) { ++judged; }, fixture);
    EXPECT_EQ(judged, c.skipped ? 0 : 1) << c.fault << ": " << not_started;
    EXPECT_EQ(not_started.empty(), !c.skipped) << c.fault << ": " << not_started;
  }
}

TEST(Programs, OneThreadGivesTheExactOutputForBoth) {
  for (const built_program& p : programs) {
    const run_result result = run_program(p.path, one_thread);
    EXPECT_TRUE(exited_with(result, exit_status_written))
        << p.name << ": " << describe_status(result.wait_status);
    EXPECT_TRUE(result.output == single_thread_output()) << p.name << " wrote:\n" << result.output;
    EXPECT_EQ(result.error, "") << p.name;
  }
}

TEST(Programs, EveryTeamSizeGivesAWholeRun) {
  const std::string not_started =
      run_on_every_team_size({1, 2, 3, 7, 16, 1000, 1001, 1500}, {},
                             [](const run_result& result, int team_size, const std::string& what) {
                               EXPECT_TRUE(exited_with(result, exit_status_written))
                                   << what << ": " << describe_status(result.wait_status);
                               EXPECT_EQ(output_verdict(result.output, team_size), "") << what;
                               EXPECT_EQ(result.error, "") << what;
                             });
  if (!not_started.empty())
    GTEST_SKIP() << "the machine could not start the team:\n" << not_started;
}

TEST(Programs, ArgumentsInputAndEnvironmentChangeNothing) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {"--help"},
      {"-"},
      {""},
      {"%s%n%x", "\x01\xff"},
      {std::string(100'000, 'a')},
      std::vector<std::string>(2000, "-v")};
  for (const built_program& p : programs) {
    for (const auto& arguments : argument_lists) {
      const run_result result = run_program(p.path, one_thread, {.arguments = arguments});
      EXPECT_TRUE(exited_with(result, exit_status_written))
          << p.name << ", " << arguments.size() << " arguments";
      EXPECT_TRUE(result.output == single_thread_output())
          << p.name << ", " << arguments.size() << " arguments";
    }
    const run_result no_input = run_program(p.path, one_thread, {.close_input = true});
    EXPECT_TRUE(exited_with(no_input, exit_status_written)) << p.name;
    EXPECT_TRUE(no_input.output == single_thread_output()) << p.name;

    // The OpenMP runtime's own default then picks the team size.
    const run_result bare = run_program(p.path, openmp_settings, {.empty_environment = true});
    EXPECT_TRUE(exited_with(bare, exit_status_written))
        << p.name << ": " << describe_status(bare.wait_status);
    EXPECT_EQ(output_verdict(bare.output, 0), "") << p.name;
  }
}

TEST(Programs, SlowReadersAndTerminalsGetEveryByte) {
  const std::string no_terminal = terminal_unavailable();
  for (const auto output : {standard_output::slow_non_blocking_pipe, standard_output::terminal}) {
    if (output == standard_output::terminal && !no_terminal.empty()) continue;
    for (const built_program& p : programs) {
      const run_result one = run_program(p.path, one_thread, {.output = output});
      EXPECT_TRUE(exited_with(one, exit_status_written))
          << p.name << ": " << describe_status(one.wait_status) << one.error;
      EXPECT_TRUE(one.output == single_thread_output())
          << p.name << ": " << one.output.size() << " bytes";
      const run_result team = run_program(p.path, thread_team(8), {.output = output});
      EXPECT_TRUE(exited_with(team, exit_status_written))
          << p.name << ": " << describe_status(team.wait_status) << team.error;
      EXPECT_EQ(output_verdict(team.output, 8), "") << p.name;
    }
  }
  if (!no_terminal.empty()) GTEST_SKIP() << "the runs on a terminal skipped: " << no_terminal;
}

TEST(Programs, AFailedWriteEndsTheRunWithOneReport) {
  const struct {
    standard_output output;
    const char* reason;
  } failures[] = {
      {standard_output::full_device, "No space left on device"},
      {standard_output::closed, "Bad file descriptor"},
      {standard_output::read_only, "Bad file descriptor"},
      {standard_output::pipe_without_reader, "Broken pipe"},
  };
  for (const auto& failure : failures) {
    for (const int team_size : {1, 16}) {
      for (const built_program& p : programs) {
        const run_result result = run_program(p.path, thread_team(team_size),
                                              {.output = failure.output, .ignore_sigpipe = true});
        const std::string what = std::string(p.name) + ", " + failure.reason;
        EXPECT_TRUE(exited_with(result, exit_status_write_failed))
            << what << ": " << describe_status(result.wait_status);
        // Output is held until the end of the run, so the result statement finds the failure.
        EXPECT_EQ(result.error,
                  std::string(p.name) + ": line 14, unit 6: write error: " + failure.reason + "\n")
            << what;
      }
    }
  }
}

// Under a file-size limit the write takes what fits and the next one fails:
// with EFBIG when SIGXFSZ is ignored, by that signal at its default.
TEST(Programs, AFileSizeLimitKeepsWhatFitsAndEndsTheRun) {
  constexpr unsigned long limit = 10'000;
  for (const bool ignored : {true, false}) {
    for (const built_program& p : programs) {
      const run_result result = run_program(
          p.path, one_thread,
          {.output = standard_output::file, .ignore_sigxfsz = ignored, .file_size_limit = limit});
      const std::string what = std::string(p.name) + (ignored ? ", ignored" : ", default");
      if (ignored) {
        EXPECT_TRUE(exited_with(result, exit_status_write_failed))
            << what << ": " << describe_status(result.wait_status);
        EXPECT_EQ(result.error,
                  std::string(p.name) + ": line 14, unit 6: write error: File too large\n")
            << what;
      } else {
        EXPECT_TRUE(WIFSIGNALED(result.wait_status) && WTERMSIG(result.wait_status) == SIGXFSZ)
            << what << ": " << describe_status(result.wait_status);
        EXPECT_EQ(result.error, "") << what;
      }
      EXPECT_TRUE(result.output == single_thread_output().substr(0, limit))
          << what << ": " << result.output.size() << " bytes";
    }
  }
}

// A team the machine cannot start ends the run before any record, as the
// OpenMP runtime alone ends under the same limits: here each thread's stack
// is larger than the whole address space allowed.
TEST(Programs, ATeamThatCannotStartEndsTheRunBeforeAnyRecord) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit allows";
#endif
  const run_options options = {.environment = {"OMP_NUM_THREADS=4", "OMP_STACKSIZE=2G"},
                               .address_space_limit = 1UL << 30};
  const run_result runtime = run_program(RUNTIME_ALONE_PATH, openmp_settings, options);
  ASSERT_TRUE(team_not_started(runtime))
      << "the runtime alone started its team under the limits: "
      << describe_status(runtime.wait_status) << ", " << runtime.error;
  for (const built_program& p : programs) {
    const run_result result = run_program(p.path, openmp_settings, options);
    EXPECT_TRUE(exited_with(result, exit_status_team_not_started))
        << p.name << ": " << describe_status(result.wait_status);
    EXPECT_EQ(result.error, runtime.error) << p.name;
    EXPECT_EQ(result.output, "") << p.name;
  }
}

TEST(Programs, FailingWithStandardErrorClosedStillEndsTheRun) {
  for (const built_program& p : programs) {
    const run_result result = run_program(p.path, thread_team(4),
                                          {.output = standard_output::closed, .close_error = true});
    EXPECT_TRUE(exited_with(result, exit_status_write_failed))
        << p.name << ": " << describe_status(result.wait_status);
  }
}

TEST(Programs, AReaderThatGoesAwayEndsTheRunQuietly) {
  for (const built_program& p : programs) {
    // SIGPIPE is not ignored here, unlike in the failed-write test, so the same destination ends
    // the run by signal instead of with status 2 and a report.
    const run_result result =
        run_program(p.path, thread_team(4), {.output = standard_output::pipe_without_reader});
    EXPECT_TRUE(WIFSIGNALED(result.wait_status) && WTERMSIG(result.wait_status) == SIGPIPE)
        << p.name << ": " << describe_status(result.wait_status);
    EXPECT_EQ(result.error, "") << p.name;
  }
}

}  // namespace
