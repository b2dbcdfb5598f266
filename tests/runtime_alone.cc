// The OpenMP runtime on its own: one parallel region with the default team,
// started as the programs start theirs, and nothing else. It prints the
// size of the team on standard output. A test runs it beside a program
// under the same settings and limits, so that the program is held to what
// the runtime itself does with them (its warnings, its default team, its
// exit status) and never to one version's wording of its messages.
#include <omp.h>

#include <cstdio>

int main() {
  int team_size = 0;
#pragma omp parallel
  {
    if (omp_get_thread_num() == 0) team_size = omp_get_num_threads();
  }
  return std::printf("%d\n", team_size) > 0 ? 0 : 2;
}
