#ifndef TESTS_HARNESS_BUILT_PROGRAMS_H_
#define TESTS_HARNESS_BUILT_PROGRAMS_H_

#include <initializer_list>
#include <string>

#include "tests/harness/run_program.h"

// The two programs under test, as the build gives their paths.
struct built_program {
  const char* name;
  const char* path;
};
inline constexpr built_program programs[] = {{"pomfrix", POMFRIX_PATH}, {"quandel", QUANDEL_PATH}};

// Runs both programs on each of `team_sizes` with `options` and hands each
// run to `judge(result, team_size, what)`. Runs whose team the machine could
// not start are not checked; they are returned, one line each, for the test
// to skip with.
template <typename Judge>
std::string run_on_every_team_size(std::initializer_list<int> team_sizes,
                                   const run_options& options, Judge judge) {
  std::string not_started;
  for (const int team_size : team_sizes) {
    for (const built_program& p : programs) {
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
