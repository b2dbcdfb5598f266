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
#include <random>
#include <string>
#include <thread>
#include <vector>

// Reaches into a lock to set up, and look at, the moments between its steps.
struct word_lock_probe {
  static void mark_sleepers(word_lock& lock) { lock.state().fetch_or(word_lock::sleepers); }
  static bool has_sleepers(word_lock& lock) {
    return (lock.state().load() & word_lock::sleepers) != 0;
  }
  static bool watched(word_lock& lock) { return lock.watcher().load() != 0; }
  static void wake_one(word_lock& lock) { lock.wake_one(); }
};

namespace {

// A releasing holder that finds sleepers wakes one after its release. If
// another thread has taken the lock in between, the wake must leave that
// thread's hold alone: the lock stays held until its holder releases it.
TEST(WordLock, AWakeLeavesTheLockHeldByWhoeverTookItMeanwhile) {
  word_lock lock;
  lock.lock();
  word_lock_probe::mark_sleepers(lock);
  word_lock_probe::wake_one(lock);
  EXPECT_FALSE(lock.try_lock()) << "a wake let a second holder in";
  EXPECT_TRUE(word_lock_probe::has_sleepers(lock)) << "the holder's release would wake no one";
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// Releasing a lock that no one holds is a broken contract, which a checked
// build stops at once rather than let the lock be taken by no one.
TEST(WordLockDeathTest, ACheckedBuildStopsTheReleaseOfALockNotHeld) {
#if !defined(RECORDS_CHECKED)
  GTEST_SKIP() << "only the debug and sanitizer builds check the record path's contracts";
#else
  word_lock lock;
  lock.lock();
  lock.unlock();
  EXPECT_DEATH(lock.unlock(), "check failed: a lock released that is not held");
#endif
}

// Polls `done` until it holds or `limit` passes; true if it held.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// A waiter that takes the lock by watching it stops watching, so that the
// next waiter watches in its turn instead of spinning unseen until it
// sleeps. A round in which the waiter ran out of spinning and slept, before
// it was seen watching or before the lock was released, proves nothing and
// is not counted: on a busy machine many do, so rounds go on until ten
// have proved it, or 10,000 have run.
TEST(WordLock, AWatcherThatTakesTheLockLeavesTheWatchToTheNext) {
  int proved = 0;
  for (int round = 0; round < 10'000 && proved < 10; ++round) {
    word_lock lock;
    std::atomic<bool> taken{false};
    std::atomic<bool> release{false};
    lock.lock();
    std::thread waiter([&] {
      lock.lock();
      taken = true;
      while (!release) std::this_thread::yield();
      lock.unlock();
    });
    ASSERT_TRUE(spin_until(
        [&] { return word_lock_probe::watched(lock) || word_lock_probe::has_sleepers(lock); },
        std::chrono::seconds(20)))
        << "round " << round << ": the waiter neither watched nor slept";
    lock.unlock();
    ASSERT_TRUE(spin_until([&] { return taken.load(); }, std::chrono::seconds(20)));
    const bool slept = word_lock_probe::has_sleepers(lock);
    const bool still_watched = word_lock_probe::watched(lock);
    release = true;
    waiter.join();
    if (slept) continue;
    ++proved;
    ASSERT_FALSE(still_watched) << "round " << round << ": the watch stayed taken by the holder";
  }
  EXPECT_GT(proved, 0) << "in every round the waiter slept before the lock was released";
}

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

// Busy for `span`, as a holder at work or a thread on its way to the lock is.
void busy_for(std::chrono::microseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
  }
}

constexpr int largest_team = 4;

// Shared by a team and the test; left alive if a member never wakes.
struct windowed_team {
  word_lock lock;
  std::atomic<int> round{0};     // the round under way; -1 ends the members
  std::atomic<int> finished{0};  // the turns taken, over all rounds
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
};

// Two, three and four members in turn. In a pair, a wake-up lost is lost for
// good, since the other member never waits again; with three or more, the
// waker's gap can also meet a third thread that takes the lock.
int members_in(int round) { return 2 + round % 3; }

// In the checked builds the lock pauses at each window of its protocol, a gap
// between two of its steps in which a wake-up could be lost, for a while of
// random length (records/word_lock.cc). Here a team takes the lock once a
// member in each round, each after a random delay of up to 1.5 ms and for a
// random hold of up to 1 ms, many times the spinning budget: waiters spin
// and then sleep, and members arrive while others sleep, hold, release and
// wake, so that every window meets a thread taking a step of its own. A round
// in which a wake-up is lost never ends: the other members have had their
// turns, and nothing wakes the sleeper again. So every round must end within
// 20 s. Either lost wake-up that the windows open, planted, stopped one of
// the first 150 rounds in every run; the other builds open no windows, and
// there this stresses the sleeping path alone.
TEST(WordLock, NoWakeUpIsLostWithItsWindowsHeldOpen) {
  constexpr int rounds = 1000;
  auto* const team = new windowed_team;
  std::vector<std::thread> members;
  members.reserve(largest_team);
  for (int member = 0; member < largest_team; ++member) {
    members.emplace_back([team, member] {
      std::minstd_rand draw(static_cast<unsigned>(member) + 1);
      std::uniform_int_distribution<int> delay(0, 1500);
      std::uniform_int_distribution<int> hold(0, 1000);
      for (int seen = 0;;) {
        int round = 0;
        while ((round = team->round.load()) == seen) std::this_thread::yield();
        if (round < 0) return;
        seen = round;
        if (member >= members_in(round)) continue;
        busy_for(std::chrono::microseconds(delay(draw)));
        team->lock.lock();
        if (team->inside.fetch_add(1) != 0) team->overlaps.fetch_add(1);
        busy_for(std::chrono::microseconds(hold(draw)));
        team->inside.fetch_sub(1);
        team->lock.unlock();
        team->finished.fetch_add(1);
      }
    });
  }
  int turns = 0;
  for (int round = 1; round <= rounds; ++round) {
    turns += members_in(round);
    team->round = round;
    if (!spin_until([&] { return team->finished.load() == turns; }, std::chrono::seconds(20))) {
      // The sleeper may sleep for ever: the others leave, and what they
      // share is left alone.
      team->round = -1;
      for (auto& member : members) member.detach();
      FAIL() << "round " << round << ": " << turns - team->finished.load() << " of "
             << members_in(round) << " members never got the lock";
    }
  }
  team->round = -1;
  for (auto& member : members) member.join();
  EXPECT_EQ(team->overlaps.load(), 0);
  delete team;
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
      shared->tids[static_cast<std::size_t>(n)] = gettid();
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
