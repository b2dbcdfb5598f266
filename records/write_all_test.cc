#include "records/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(WriteAll, WaitsOnAFullNonBlockingPipeAndDropsNothing) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
  const std::string sent = pattern(100'000);
  std::string received;
  std::thread slow_reader([&] {
    char chunk[1000];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t got = read(ends[0], chunk, sizeof chunk);
      if (got == 0) break;
      if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  EXPECT_EQ(write_all(ends[1], sent.data(), sent.size()), 0);
  close(ends[1]);
  slow_reader.join();
  close(ends[0]);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

volatile std::sig_atomic_t alarms = 0;
void on_alarm(int /*signal*/) { alarms = alarms + 1; }

// A handler without SA_RESTART makes a blocked write return early, with
// part of the bytes written or with EINTR; on a non-blocking pipe it is the
// wait for room that a signal interrupts.
TEST(WriteAll, ResumesWritesAndWaitsThatSignalsInterrupt) {
  struct sigaction action = {};
  action.sa_handler = on_alarm;
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  for (const int flags : {0, O_NONBLOCK}) {
    const char* const what = flags == 0 ? "blocking pipe" : "non-blocking pipe";
    int ends[2];
    ASSERT_EQ(pipe2(ends, flags), 0);
    ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    const std::string sent = pattern(200'000);
    std::string received;
    // The reader starts with the alarm blocked, so only the writer is interrupted.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::thread slow_reader([&] {
      char chunk[1000];
      for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    alarms = 0;
    const itimerval every_millisecond = {{0, 1000}, {0, 1000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_millisecond, nullptr), 0);
    EXPECT_EQ(write_all(ends[1], sent.data(), sent.size()), 0) << what;
    EXPECT_GT(alarms, 10) << what;
    const itimerval stop = {};
    setitimer(ITIMER_REAL, &stop, nullptr);
    close(ends[1]);
    slow_reader.join();
    close(ends[0]);
    EXPECT_TRUE(received == sent) << what << ": " << received.size() << " of " << sent.size()
                                  << " bytes";
  }
  sigaction(SIGALRM, &previous, nullptr);
}

// A wait for room that fails is the write's failure. poll fails with EINVAL
// when it is asked about more descriptors than the process may open, here
// none. The write runs in a child process, so a writer that takes the failed
// wait for room and spins on the full pipe is stopped and seen.
TEST(WriteAll, AFailedWaitForRoomEndsTheWrite) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
  const std::string fill = pattern(4096);
  ASSERT_EQ(write(ends[1], fill.data(), fill.size()), 4096);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_descriptors = {0, 0};
    if (setrlimit(RLIMIT_NOFILE, &no_descriptors) != 0) _exit(100);
    _exit(write_all(ends[1], "x", 1));
  }
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "write_all still running after 20 s on a full pipe it cannot wait on";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(ends[0]);
  close(ends[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), EINVAL);
}

// The calls to write that this process has made so far, as the kernel
// counts them in /proc/self/io, open as `io`; -1 when the file does not say.
// Reads and parses without allocating, so a forked child may call it.
long writes_made(int io) {
  char text[1024];
  const ssize_t got = pread(io, text, sizeof text - 1, 0);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* const count = std::strstr(text, "syscw: ");
  return count == nullptr ? -1 : std::strtol(count + 7, nullptr, 10);
}

// What stands as standard output while write_all writes to a pipe: a
// descriptor to put at 1, or -1 to leave 1 closed.
struct stand_in {
  const char* what;
  int (*open)();
};

// The wait for room is on the descriptor written, whatever standard output
// is. A full non-blocking pipe is written in a child process whose standard
// output is one that poll finds writable at once, or never: a wait on it
// instead would spin on the full pipe, a write and a poll after another,
// or never return. The reader drains the pipe only after 100 ms, so a writer
// that waits makes at most two writes for each read that made room (one that
// fills the room, one that finds the pipe full again), and one to start.
TEST(WriteAll, WaitsForRoomOnTheDescriptorItWritesNotOnStandardOutput) {
  const stand_in stand_ins[] = {
      {"/dev/null, always writable", [] { return open("/dev/null", O_WRONLY); }},
      {"no descriptor, which poll answers at once", [] { return -1; }},
      {"a pipe's read end, never writable",
       [] {
         int ends[2];
         // The write end stays open, so that poll sees no hang-up either.
         return pipe(ends) == 0 ? ends[0] : -2;
       }},
  };
  const std::string sent = pattern(std::size_t{64} * 1024);
  for (const stand_in& output : stand_ins) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ends[0]);
      close(report[0]);
      const int io = open("/proc/self/io", O_RDONLY);
      const int stand = output.open();
      if (stand == -2) _exit(100);
      if (stand < 0) {
        close(STDOUT_FILENO);
      } else if (dup2(stand, STDOUT_FILENO) != STDOUT_FILENO) {
        _exit(101);
      }
      const long before = writes_made(io);
      const long error = write_all(ends[1], sent.data(), sent.size());
      const long after = writes_made(io);
      const long result[2] = {error, before < 0 || after < 0 ? -1 : after - before};
      _exit(write(report[1], result, sizeof result) == sizeof result ? 0 : 102);
    }
    close(ends[1]);
    close(report[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string received;
    long reads = 0;
    bool ended = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (char chunk[4096];;) {
      const ssize_t got = read(ends[0], chunk, sizeof chunk);
      if (got == 0) break;
      if (got > 0) {
        received.append(chunk, static_cast<std::size_t>(got));
        ++reads;
      } else if (std::chrono::steady_clock::now() > give_up) {
        ended = false;
        kill(child, SIGKILL);
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    long result[2] = {-1, -1};
    const bool reported = read(report[0], result, sizeof result) == sizeof result;
    int status = 0;
    waitpid(child, &status, 0);
    close(ends[0]);
    close(report[0]);
    if (!ended) {
      ADD_FAILURE() << output.what << ": the write still waits after 20 s";
      continue;
    }
    ASSERT_TRUE(reported && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << output.what << ": wait status " << status;
    EXPECT_EQ(result[0], 0) << output.what;
    EXPECT_TRUE(received == sent) << output.what << ": " << received.size() << " of " << sent.size()
                                  << " bytes";
    if (result[1] < 0) GTEST_SKIP() << "the kernel does not count a process's writes";
    EXPECT_LE(result[1], 2 * reads + 1) << output.what << ": writes for " << reads << " reads";
  }
}

TEST(WriteAll, ReturnsTheErrorThatStopsIt) {
  EXPECT_EQ(write_all(-1, "x", 1), EBADF);

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(write_all(full, "x", 1), ENOSPC);
  close(full);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // Ignored, SIGPIPE leaves the failure to the caller.
  auto* const previous = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write_all(ends[1], "x", 1), EPIPE);
  (void)signal(SIGPIPE, previous);
  close(ends[1]);
}

}  // namespace
