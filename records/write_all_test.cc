#include "records/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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

TEST(WriteAll, ResumesWritesThatSignalsInterrupt) {
  // A handler without SA_RESTART makes a blocked write return early, with
  // part of the bytes written or with EINTR.
  struct sigaction action = {};
  action.sa_handler = on_alarm;
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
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
  EXPECT_EQ(write_all(ends[1], sent.data(), sent.size()), 0);
  EXPECT_GT(alarms, 10);
  const itimerval stop = {};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  close(ends[1]);
  slow_reader.join();
  close(ends[0]);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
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
