#include "records/word_lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Many more threads than processors, so holders are preempted and waiters
// both spin and sleep. A lost update shows as a wrong total; under the
// thread sanitizer a missing happens-before shows as a race report.
TEST(WordLock, ExcludesAndHandsOverUnderHeavyContention) {
  constexpr int threads = 32;
  constexpr int rounds = 20'000;
  word_lock lock;
  long long counter = 0;
  std::vector<std::thread> team;
  team.reserve(threads);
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

}  // namespace
