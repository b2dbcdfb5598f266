#include "tests/harness/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "tests/harness/exit_status.h"

namespace {

bool is_openmp_setting(const std::string& variable) {
  // Matches by prefix, so it works on a whole NAME=value entry as well as on a bare name.
  return variable.starts_with("OMP_") || variable.starts_with("GOMP_");
}

std::vector<std::string> environment_for(thread_team team, const run_options& options) {
  std::vector<std::string> environment;
  // The team is dropped here too: with an empty environment not even OMP_NUM_THREADS is passed.
  if (options.empty_environment) return environment;
  // The test decides the OpenMP settings alone when it names any.
  bool test_sets_openmp = team.threads > 0;
  for (const std::string& variable : options.environment) {
    test_sets_openmp = test_sets_openmp || is_openmp_setting(variable);
  }
  // With one_thread, for instance, an inherited OMP_SCHEDULE is left out although the test never
  // named it; with openmp_settings and no OpenMP variable in the options, it is passed on.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (!(test_sets_openmp && is_openmp_setting(variable))) environment.push_back(variable);
  }
  if (team.threads > 0) {
    environment.push_back("OMP_NUM_THREADS=" + std::to_string(team.threads));
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  return environment;
}

// The pointers refer into `texts`, which must outlive them and stay unchanged until execve has
// read them. The closing null is how execve finds the end of the array.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Throws with the system's reason unless `ok`: a run the harness cannot set
// up fails its test.
void require(bool ok, const char* what) {
  char reason[256];
  if (!ok)
    throw std::runtime_error(std::string(what) + ": " + strerror_r(errno, reason, sizeof reason));
}

// The parent's ends of the child's output channels; -1 where there is none.
struct channels {
  int output = -1;
  int error = -1;
  int child_output = -1;
  int child_error = -1;
};

// Every descriptor opened here is close-on-exec, so the program keeps only the copies made on
// descriptors 1 and 2. A program that also held the read end of its own pipe would never see that
// its reader had gone.
channels open_channels(const run_options& options) {
  channels c;
  int ends[2];
  switch (options.output) {
    case standard_output::pipe:
    case standard_output::slow_non_blocking_pipe:
      require(pipe2(ends, O_CLOEXEC) == 0, "pipe");
      c.output = ends[0];
      c.child_output = ends[1];
      if (options.output == standard_output::slow_non_blocking_pipe) {
        // Only the write end becomes non-blocking; the parent's reads are unaffected. F_SETPIPE_SZ
        // returns the capacity it set, hence the test for more than 0 rather than for 0.
        require(fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0, "O_NONBLOCK");
        require(fcntl(ends[1], F_SETPIPE_SZ, 4096) > 0, "F_SETPIPE_SZ");
      }
      break;
    case standard_output::terminal: {
      require(openpty(&c.output, &c.child_output, nullptr, nullptr, nullptr) == 0, "openpty");
      termios raw;
      require(tcgetattr(c.child_output, &raw) == 0, "tcgetattr");
      // Raw mode switches off output processing, which could otherwise turn each line feed into a
      // carriage return and a line feed and spoil a comparison byte for byte.
      cfmakeraw(&raw);
      require(tcsetattr(c.child_output, TCSANOW, &raw) == 0, "tcsetattr");
      // openpty takes no close-on-exec flag, so it is set afterwards.
      fcntl(c.output, F_SETFD, FD_CLOEXEC);
      fcntl(c.child_output, F_SETFD, FD_CLOEXEC);
      break;
    }
    case standard_output::full_device:
      c.child_output = open("/dev/full", O_WRONLY | O_CLOEXEC);
      require(c.child_output >= 0, "/dev/full");
      break;
    case standard_output::read_only:
      c.child_output = open("/dev/null", O_RDONLY | O_CLOEXEC);
      require(c.child_output >= 0, "/dev/null");
      break;
    case standard_output::closed:
      break;
    case standard_output::pipe_without_reader:
      require(pipe2(ends, O_CLOEXEC) == 0, "pipe");
      // Closed before the fork, so that no process holds a read end when the program writes.
      close(ends[0]);
      c.child_output = ends[1];
      break;
    case standard_output::file:
      c.child_output = memfd_create("output", MFD_CLOEXEC);
      require(c.child_output >= 0, "memfd_create");
      break;
  }
  if (!options.close_error) {
    require(pipe2(ends, O_CLOEXEC) == 0, "pipe");
    c.error = ends[0];
    c.child_error = ends[1];
  }
  return c;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void become(const char* path, char** argv, char** envp, const channels& c,
                         const run_options& options) {
  if (options.close_input) close(STDIN_FILENO);
  if (c.child_output >= 0) {
    // The copy that dup2 makes does not inherit close-on-exec and so survives execve.
    dup2(c.child_output, STDOUT_FILENO);
  } else {
    close(STDOUT_FILENO);
  }
  if (c.child_error >= 0) {
    dup2(c.child_error, STDERR_FILENO);
  } else {
    close(STDERR_FILENO);
  }
  // An ignored signal stays ignored across execve, so both actions are set explicitly, whatever
  // the test process had itself.
  struct sigaction action = {};
  action.sa_handler = options.ignore_sigpipe ? SIG_IGN : SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  action.sa_handler = options.ignore_sigxfsz ? SIG_IGN : SIG_DFL;
  sigaction(SIGXFSZ, &action, nullptr);
  // A run that a test ends by a signal leaves no core file behind.
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.file_size_limit > 0) {
    const rlimit limit = {options.file_size_limit, options.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.address_space_limit > 0) {
    const rlimit limit = {options.address_space_limit, options.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  execve(path, argv, envp);
  // Reached only if execve failed. _exit skips the exit handlers and stdio buffers copied from the
  // parent, which exit would run and flush a second time.
  _exit(127);
}

// Reads both channels until each reports its end.
void collect(const channels& c, const run_options& options, run_result& result) {
  // poll skips a negative descriptor and reports no events for it, so a channel that was never
  // opened or has ended needs no case of its own.
  pollfd watched[2] = {{c.output, POLLIN, 0}, {c.error, POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.error};
  const bool slowly = options.output == standard_output::slow_non_blocking_pipe;
  // Both channels are served in one loop: reading one to its end first could leave the child
  // blocked on the other, once full, and neither side would move.
  while (watched[0].fd >= 0 || watched[1].fd >= 0) {
    if (poll(watched, 2, -1) < 0) {
      require(errno == EINTR, "poll");
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      char chunk[4096];
      // At most 500 bytes are taken per millisecond or so, which lets a faster writer fill the
      // small pipe and meet EAGAIN.
      const std::size_t wanted = slowly && i == 0 ? 500 : sizeof chunk;
      const ssize_t got = read(watched[i].fd, chunk, wanted);
      if (got > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(got));
        if (slowly && i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else if (got == 0 || errno != EINTR) {
        // A terminal whose other side has closed reports EIO: its end.
        close(watched[i].fd);
        watched[i].fd = -1;
      }
    }
  }
}

// Reads the whole of the file `fd` from its start.
void read_file(int fd, std::string& into) {
  char chunk[4096];
  for (off_t at = 0;;) {
    // The child's descriptor shares its file offset with this one, so a plain read would start
    // where the child stopped writing. pread names its own position and starts at 0.
    const ssize_t got = pread(fd, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    require(got >= 0, "pread");
    if (got == 0) return;
    into.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

run_result run_once(const std::string& program, thread_team team, const run_options& options) {
  std::vector<std::string> argument_texts = {program};
  argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = environment_for(team, options);
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);

  // The strings and pointer arrays are complete before the fork, because the child must not
  // allocate memory.
  const channels c = open_channels(options);
  const pid_t child = fork();
  require(child >= 0, "fork");
  if (child == 0) become(program.c_str(), argv.data(), envp.data(), c, options);
  const bool to_file = options.output == standard_output::file;
  // While the parent held a write end, its reads would never report the end of the channel. The
  // file's descriptor stays open, as its contents are read through it after the run.
  if (c.child_output >= 0 && !to_file) close(c.child_output);
  if (c.child_error >= 0) close(c.child_error);

  run_result result;
  collect(c, options, result);
  while (waitpid(child, &result.wait_status, 0) < 0) require(errno == EINTR, "waitpid");
  if (to_file) {
    read_file(c.child_output, result.output);
    close(c.child_output);
  }
  return result;
}

}  // namespace

run_result run_program(const std::string& program, thread_team team, const run_options& options) {
  run_result first = run_once(program, team, options);
  if (!team_not_started(first)) return first;
  // Other processes may hold the threads or memory for a moment only.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The second result is returned whatever it is, so a caller can still find team_not_started
  // true.
  return run_once(program, team, options);
}

bool team_not_started(const run_result& result) {
  // The programs end a failed write with status 2 and their own name; status
  // 1, nothing written and the runtime's message alone on standard error, a
  // line that it signs with its name (after a blank line or not), is the
  // runtime giving up before the first record. A crash or another status
  // after such a line, or status 1 without it, is the program's failure.
  const std::string_view error =
      std::string_view(result.error).substr(result.error.starts_with('\n') ? 1 : 0);
  return exited_with(result, exit_status_team_not_started) && result.output.empty() &&
         error.starts_with("libgomp: ") && error.find('\n') == error.size() - 1;
}

std::string terminal_unavailable() {
  // The machine's answer does not change during a test program's run.
  static const std::string reason = [] {
    int one_end = -1;
    int other_end = -1;
    if (openpty(&one_end, &other_end, nullptr, nullptr, nullptr) != 0) {
      char text[256];
      return std::string("openpty: ") + strerror_r(errno, text, sizeof text);
    }
    close(one_end);
    close(other_end);
    return std::string();
  }();
  return reason;
}

bool exited_with(const run_result& result, int status) {
  // The exit status has a meaning only after a normal exit, so a run killed by a signal matches no
  // status.
  return WIFEXITED(result.wait_status) && WEXITSTATUS(result.wait_status) == status;
}

// On Linux a wait status of 512 gives "exit 2", the status being in the second byte, and 13 gives
// "killed by signal 13".
std::string describe_status(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
  return "wait status " + std::to_string(wait_status);
}
