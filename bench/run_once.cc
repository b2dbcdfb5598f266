// Runs a program once and prints, on standard error, its wall time in
// nanoseconds, its peak resident memory in KiB, its wait status and the
// processor time of all its threads (user plus system) in microseconds. The
// kernel carries a process's peak across exec, so the program is started
// from this small process rather than from the measuring script, whose own
// size would otherwise stand in for the program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long long nanoseconds =
      (end.tv_sec - start.tv_sec) * 1'000'000'000LL + (end.tv_nsec - start.tv_nsec);
  const auto cpu = [](const timeval& time) { return time.tv_sec * 1'000'000LL + time.tv_usec; };
  const long long cpu_microseconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
  (void)std::fprintf(stderr, "%lld %ld %d %lld\n", nanoseconds, usage.ru_maxrss, status,
                     cpu_microseconds);
  return 0;
}
