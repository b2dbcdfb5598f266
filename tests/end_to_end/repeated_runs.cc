// Runs the programs many times on team sizes drawn at random and checks each
// output as the end-to-end tests do. Usage:
//   repeated_runs SEED RUNS SECONDS PROGRAM...
// A SEED of 0 draws one; the seed is printed first, so any failure can be
// run again. It stops after RUNS runs or SECONDS seconds, whichever is first.
// Runs whose thread team the machine could not start, even when tried again,
// are counted apart; if there were any, it exits with status 77, a skip.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/harness/exit_status.h"
#include "tests/harness/output_verdict.h"
#include "tests/harness/run_program.h"

namespace {

// Mostly small teams, where timing varies most, and now and then the sizes
// around the number of indices and far beyond it.
int draw_team_size(std::mt19937_64& random) {
  constexpr int large[] = {1000, 1001, 1002, 2048};
  if (std::uniform_int_distribution<int>(0, 7)(random) == 0) {
    return large[std::uniform_int_distribution<std::size_t>(0, 3)(random)];
  }
  return std::uniform_int_distribution<int>(1, 64)(random);
}

constexpr int skipped_status = 77;

std::string fault_of(const run_result& result, int team_size) {
  if (!exited_with(result, exit_status_written)) {
    return describe_status(result.wait_status) + ", standard error: " + result.error;
  }
  if (!result.error.empty()) return "standard error: " + result.error;
  return output_verdict(result.output, team_size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    (void)std::fprintf(stderr, "usage: %s SEED RUNS SECONDS PROGRAM...\n", argv[0]);
    return 2;
  }
  std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
  if (seed == 0) seed = std::random_device{}();
  const long runs = std::strtol(argv[2], nullptr, 10);
  const auto budget = std::chrono::seconds(std::strtol(argv[3], nullptr, 10));
  const std::vector<std::string> programs(argv + 4, argv + argc);
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));

  std::mt19937_64 random(seed);
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  long not_started = 0;
  for (; done < runs && std::chrono::steady_clock::now() - start < budget; ++done) {
    const std::string& program = programs[static_cast<std::size_t>(done) % programs.size()];
    const int team_size = draw_team_size(random);
    const run_result result = run_program(program, thread_team(team_size));
    if (team_not_started(result)) {
      std::printf("run %ld: %s on %d threads: the machine could not start the team: %s", done + 1,
                  program.c_str(), team_size, result.error.c_str());
      ++not_started;
      continue;
    }
    const std::string fault = fault_of(result, team_size);
    if (!fault.empty()) {
      std::printf("run %ld: %s on %d threads: %s\n", done + 1, program.c_str(), team_size,
                  fault.c_str());
      // The line a reader of a failed run sees first, with all it takes to
      // make the same runs again.
      std::printf("seed %llu: replay with %s %llu %ld %s", static_cast<unsigned long long>(seed),
                  argv[0], static_cast<unsigned long long>(seed), done + 1, argv[3]);
      for (const std::string& each : programs) std::printf(" %s", each.c_str());
      std::printf("\n");
      return 1;
    }
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  std::printf("%ld runs, every output whole and right, in %.1f s\n", done - not_started,
              spent.count());
  if (not_started > 0) {
    std::printf("skipped: in %ld runs the machine could not start the team\n", not_started);
    return skipped_status;
  }
  return 0;
}
