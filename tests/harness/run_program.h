#ifndef TESTS_HARNESS_RUN_PROGRAM_H_
#define TESTS_HARNESS_RUN_PROGRAM_H_

#include <string>
#include <vector>

// What a program's standard output is connected to.
enum class standard_output {
  pipe,                    // a pipe, read at once
  slow_non_blocking_pipe,  // a small non-blocking pipe, read slowly
  terminal,                // a pseudo-terminal in raw mode
  full_device,             // /dev/full
  read_only,               // /dev/null, opened for reading only
  closed,                  // no descriptor 1 at all
  pipe_without_reader,     // a pipe whose read end is already closed
  file,                    // a fresh file, read back once the run has ended
};

// The thread team that a run asks for, which every run names: one_thread,
// thread_team(n) for OMP_NUM_THREADS=n, or openmp_settings, which leaves
// the OpenMP variables as the test's environment and the run's options give
// them.
struct thread_team {
  constexpr explicit thread_team(int count) : threads(count) {}
  int threads;  // 0: no OMP_NUM_THREADS of the harness's own
};
inline constexpr thread_team one_thread{1};
inline constexpr thread_team openmp_settings{0};

// How a run is made besides its team; each default is the plain case.
struct run_options {
  std::vector<std::string> arguments;
  // NAME=value, added unless the environment is empty. Naming an OpenMP
  // variable here drops those the test itself was given.
  std::vector<std::string> environment;
  bool empty_environment = false;
  standard_output output = standard_output::pipe;
  bool close_input = false;
  bool close_error = false;
  bool ignore_sigpipe = false;
  bool ignore_sigxfsz = false;
  unsigned long file_size_limit = 0;      // RLIMIT_FSIZE in bytes; 0 for none
  unsigned long address_space_limit = 0;  // RLIMIT_AS in bytes; 0 for none
};

struct run_result {
  std::string output;
  std::string error;
  int wait_status = 0;  // as waitpid gives it
};

// Runs `program` to its end and collects what it wrote. It never dumps
// core. A run whose thread
// team the machine could not start is run once more after a short pause.
run_result run_program(const std::string& program, thread_team team,
                       const run_options& options = {});

// True when the OpenMP runtime ended the run because the machine could not
// start the thread team (out of threads or memory), as the README's table of
// exit statuses has it: exit status 1, nothing on standard output, and the
// runtime's own message, one line, alone on standard error. Such a run says
// nothing about the program; any other run is judged.
bool team_not_started(const run_result& result);

// True when the run ended by exit with `status`.
bool exited_with(const run_result& result, int status);

// "" when a pseudo-terminal can be opened, else why not, as openpty fails
// ("openpty: No such device" in a chroot without devpts at /dev/pts): a test
// skips its runs on a terminal with that reason and judges all the others.
std::string terminal_unavailable();

// "exit 0", "killed by signal 13" and the like, for messages.
std::string describe_status(int wait_status);

#endif  // TESTS_HARNESS_RUN_PROGRAM_H_
