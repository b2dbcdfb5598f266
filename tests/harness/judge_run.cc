// Judges one whole run read from standard input, for a team of the size
// given as the only argument (0 when it is not known), by the suite's own
// output verdict: prints the first fault and exits 1, exits 0 on a sound
// run, and exits 2 with a usage line when it cannot judge. The installed
// package's tests build it from the source with g++ alone:
//   g++ -std=c++20 -I. tests/harness/judge_run.cc tests/harness/output_verdict.cc
#include <climits>
#include <cstdio>
#include <string>

#include "tests/harness/output_verdict.h"

namespace {

// The team size from its decimal digits alone; -1 when it is not one.
int team_size_of(const char* text) {
  if (*text == '\0') return -1;
  long long value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return -1;
    value = value * 10 + (*digit - '0');
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const int team_size = argc == 2 ? team_size_of(argv[1]) : -1;
  if (team_size < 0) {
    (void)std::fprintf(stderr, "usage: %s TEAM_SIZE <OUTPUT\n", argv[0]);
    return 2;
  }
  std::string output;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
    output.append(buffer, got);
  }
  if (std::ferror(stdin) != 0) {
    (void)std::fprintf(stderr, "%s: cannot read standard input\n", argv[0]);
    return 2;
  }
  const std::string fault = output_verdict(output, team_size);
  if (fault.empty()) return 0;
  (void)std::printf("%s\n", fault.c_str());
  return 1;
}
