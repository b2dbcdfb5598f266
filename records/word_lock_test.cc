#include "records/word_lock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Four times as many threads as processors, and at least 32, so holders are
// preempted and waiters both spin and sleep; the rounds shrink as the team
// grows, so the test takes about as long on any machine. A lost update
// shows as a wrong total; under the thread sanitizer a missing
// happens-before shows as a race report.
TEST(WordLock, ExcludesAndHandsOverUnderHeavyContention) {
  const int threads = std::max(32, 4 * static_cast<int>(std::thread::hardware_concurrency()));
  const int rounds = 640'000 / threads;
  word_lock lock;
  long long counter = 0;
  std::vector<std::thread> team;
  team.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    team.emplace_back([&] {
      for (int round = 0; round < rounds; ++round) {
        lock.lock();
        counter = counter + 1;
        lock.unlock();
      }
    });
  }
  for (auto& member : team) member.join();
  EXPECT_EQ(counter, static_cast<long long>(threads) * rounds);
}

// The system call that thread `tid` of this process is blocked in, as the
// kernel shows it: -1 while it runs, -2 when the kernel does not say.
long blocking_call(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  if (!(file >> first)) return -2;
  if (first == "running") return -1;
  return std::strtol(first.c_str(), nullptr, 10);
}

// Polls `done` every 10 ms until it holds twice in a row or `limit` passes.
bool holds_within(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (int in_a_row = 0; std::chrono::steady_clock::now() < give_up;) {
    in_a_row = done() ? in_a_row + 1 : 0;
    if (in_a_row == 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

constexpr int sleepers = 4;

// Shared by the holder and its waiters; left alive if a waiter never wakes.
struct sleeping_waiters {
  word_lock lock;
  std::array<std::atomic<pid_t>, sleepers> tids{};
  std::array<std::atomic<int>, sleepers> taken{};
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> finished{0};
};

// Waiters that outlast their spinning while the lock stays held go to sleep
// in the kernel; when the holder lets go, each is woken and gets the lock
// exactly once, one at a time. Whether they sleep is watched, not assumed
// from the time waited.
TEST(WordLock, WaitersThatOutlastTheirSpinningSleepAndEachGetsTheLockOnce) {
  auto* const shared = new sleeping_waiters;
  shared->lock.lock();
  std::vector<std::thread> team;
  team.reserve(sleepers);
  for (int n = 0; n < sleepers; ++n) {
    team.emplace_back([shared, n] {
      shared->tids[static_cast<std::size_t>(n)] = static_cast<pid_t>(syscall(SYS_gettid));
      shared->lock.lock();
      if (shared->inside.fetch_add(1) != 0) shared->overlaps.fetch_add(1);
      shared->taken[static_cast<std::size_t>(n)].fetch_add(1);
      shared->inside.fetch_sub(1);
      shared->lock.unlock();
      shared->finished.fetch_add(1);
    });
  }
  bool unobservable = false;
  const bool all_asleep = holds_within(
      [&] {
        for (const auto& tid : shared->tids) {
          const long call = tid == 0 ? -1 : blocking_call(tid);
          unobservable = unobservable || call == -2;
          if (call != SYS_futex) return false;
        }
        return true;
      },
      std::chrono::seconds(60));
  for (const auto& taken : shared->taken) EXPECT_EQ(taken.load(), 0) << "taken while held";
  shared->lock.unlock();
  if (!all_asleep) {
    // Unlocked, the waiters finish whether they slept or not.
    for (auto& member : team) member.join();
    delete shared;
    if (unobservable) GTEST_SKIP() << "the kernel does not show which call a thread is in";
    FAIL() << "the waiters never slept while the lock was held";
  }
  if (!holds_within([&] { return shared->finished.load() == sleepers; },
                    std::chrono::seconds(20))) {
    // They may sleep for ever: leave them and what they share alone.
    for (auto& member : team) member.detach();
    FAIL() << shared->finished.load() << " of " << sleepers
           << " sleeping waiters woke and took the lock after it was released";
  }
  for (auto& member : team) member.join();
  for (const auto& taken : shared->taken) EXPECT_EQ(taken.load(), 1);
  EXPECT_EQ(shared->overlaps.load(), 0);
  delete shared;
}

}  // namespace
