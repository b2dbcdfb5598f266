#include "records/word_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace {

// A record holds the lock for well under a microsecond, but a thread woken
// from the futex may take far longer to run again on a busy machine, and the
// whole team waits for its last thread. So a waiter spins for tens to
// hundreds of microseconds, depending on the processor, before it sleeps;
// shorter spins measured up to 1.4 times slower on 15 threads.
constexpr int pauses_before_sleeping = 20'000;

// The watcher looks at the lock word only every few pauses: each look can
// take the word's cache line from the holder, who writes it twice a record.
constexpr int pauses_between_looks = 8;

// A word seen free is taken only if it is still free a moment later. A
// holder that has just released it to open its next record is back within
// that moment, and the unit stays on its core instead of changing cores at
// every record; when the holder has no more records, the moment is all the
// watcher loses.
constexpr int pauses_of_grace = 5;

// The processor's spin-wait hint, `count` times: it saves power and lets a
// sibling hyperthread run while this one waits.
void spin_pauses(int count) {
  for (int n = 0; n < count; ++n) __builtin_ia32_pause();
}

}  // namespace

void word_lock::wait_for_lock() {
  for (int paused = 0; paused < pauses_before_sleeping; ++paused) {
    spin_pauses(1);
    if (watcher().load(std::memory_order_relaxed) != 0) continue;
    if (watcher().exchange(1, std::memory_order_relaxed) != 0) continue;
    const bool taken = watch_for_lock(paused);
    watcher().store(0, std::memory_order_relaxed);
    if (taken) return;
  }
  // From here on the word says "contended", so the holder's unlock wakes a
  // sleeper; it sleeps only while the word still says so.
  while (state().exchange(contended, std::memory_order_acquire) != free) {
    syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, contended, nullptr, nullptr, 0);
  }
}

// As the watcher, until the spinning budget is spent; true once it holds
// the lock.
bool word_lock::watch_for_lock(int& paused) {
  for (; paused < pauses_before_sleeping; paused += pauses_between_looks) {
    spin_pauses(pauses_between_looks);
    if (state().load(std::memory_order_relaxed) != free) continue;
    spin_pauses(pauses_of_grace);
    std::uint32_t seen = state().load(std::memory_order_relaxed);
    if (seen == free && state().compare_exchange_weak(seen, held, std::memory_order_acquire)) {
      return true;
    }
  }
  return false;
}

void word_lock::wake_one() {
  // The watcher word lies a cache line away from the lock word.
  static_assert(offsetof(word_lock, watcher_) == cache_line);
  syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
