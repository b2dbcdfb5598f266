#ifndef TESTS_HARNESS_BUILT_PROGRAMS_H_
#define TESTS_HARNESS_BUILT_PROGRAMS_H_

#include <initializer_list>
#include <span>
#include <string>

#include "tests/harness/run_program.h"

// The two programs under test, as the build gives their paths.
struct built_program {
  const char* name;
  const char* path;
};
inline constexpr built_program programs[] = {{"pomfrix", POMFRIX_PATH}, {"quandel", QUANDEL_PATH}};

// Runs every program of `under_test`, both programs unless a test of the
// harness gives others, on each of `team_sizes` with `options` and hands
// each run to `judge(result, team_size, what)`. Runs whose team the machine
// could not start (team_not_started) are not checked; they are returned,
// one line each, for the test to skip with. Every other run is judged, one
// that printed the runtime's line too.
template <typename Judge>
std::string run_on_every_team_size(std::initializer_list<int> team_sizes,
                                   const run_options& options, Judge judge,
                                   std::span<const built_program> under_test = programs) {
  std::string not_started;
  for (const int team_size : team_sizes) {
    for (const built_program& p : under_test) {
      const run_result result = run_program(p.path, thread_team(team_size), options);
      const std::string what = std::string(p.name) + " on " + std::to_string(team_size);
      if (team_not_started(result)) {
        not_started += what + ": " + result.error;
        continue;
      }
      judge(result, team_size, what);
    }
  }
  return not_started;
}

#endif  // TESTS_HARNESS_BUILT_PROGRAMS_H_
