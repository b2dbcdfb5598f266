#include "records/word_lock.h"

#include <x86intrin.h>

#include <cstdint>

#include "records/system_calls.h"

#if defined(RECORDS_CHECKED)
#include <sched.h>
#endif

namespace {

// A record holds the lock for well under a microsecond, so a waiter spins
// before it sleeps; but a spin that outlasts what a futex sleep and wake-up
// cost wastes more processor time than the sleep would, and in a crowded run
// a waiter that spins while the thread that would move things on is
// descheduled keeps that thread off its processor. So the spin lasts about
// what the dearest sleep and wake-up measured cost, tens of microseconds.
// It is counted in time-stamp counter ticks, which run at about the
// processor's base clock (1.5 to 4 GHz on current x86-64), and not in pause
// instructions, whose latency differs about tenfold between processors (10
// to 140 cycles). The sleep's cost and the sweep that chose the budget are
// in docs/benchmark.md, "The lock".
constexpr std::uint64_t ticks_before_sleeping = 65'000;

// The watcher looks at the lock word only every few pauses: each look can
// take the word's cache line from the holder, who writes it twice a record.
// A look every pause made a crowded record much slower in
// record_writer_bench; 4 to 16 measured alike (the sweep is in
// docs/benchmark.md, "The lock").
constexpr int pauses_between_looks = 8;

// A word seen free is taken only if it is still free a moment later. A
// holder that has just released it to open its next record is back within
// that moment, and the unit stays on its core instead of changing cores at
// every record; when the holder has no more records, the moment is all the
// watcher loses. 0 to 10 pauses measured alike (docs/benchmark.md, "The lock").
constexpr int pauses_of_grace = 5;

// The processor's spin-wait hint, `count` times: it saves power and lets a
// sibling hyperthread run while this one waits.
void spin_pauses(int count) {
  for (int n = 0; n < count; ++n) __builtin_ia32_pause();
}

bool before(std::uint64_t deadline) { return __rdtsc() < deadline; }

#if defined(RECORDS_CHECKED)

// Holds the calling thread at a window of the protocol, a gap between two of
// its steps in which another thread's step could lose a wake-up, for a while
// of random length, yielding its processor meanwhile: no pause one time in
// four, otherwise up to 2^20 ticks, about half a millisecond. Other threads'
// steps then land inside the gap, as contention makes them only by luck, and
// a lock that loses a wake-up there is caught within a run of the unit test
// WordLock.NoWakeUpIsLostWithItsWindowsHeldOpen. The length is drawn from the
// time-stamp counter, mixed (splitmix64's finaliser): a state of each
// thread's own would be thread-local storage, which links the programs to
// the dynamic loader's library, and a shared one would order the threads.
void hold_window_open() {
  std::uint64_t draw = __rdtsc() + 0x9e3779b97f4a7c15;
  draw = (draw ^ (draw >> 30)) * 0xbf58476d1ce4e5b9;
  draw = (draw ^ (draw >> 27)) * 0x94d049bb133111eb;
  draw ^= draw >> 31;
  if (draw % 4 == 0) return;
  const std::uint64_t until = __rdtsc() + (draw >> 44);
  while (before(until)) sched_yield();
}

// The checked builds pause at each window; the others compile it to nothing.
#define LOCK_WINDOW() hold_window_open()
#else
#define LOCK_WINDOW() static_cast<void>(0)
#endif

}  // namespace

void word_lock::wait_for_lock() {
  const std::uint64_t give_up = __rdtsc() + ticks_before_sleeping;
  while (before(give_up)) {
    spin_pauses(1);
    if (watcher().load(std::memory_order_relaxed) != 0) continue;
    if (watcher().exchange(1, std::memory_order_relaxed) != 0) continue;
    const bool taken = watch_for_lock(give_up);
    watcher().store(0, std::memory_order_relaxed);
    if (taken) return;
  }
  // From here on the word says that someone may sleep, so the holder's
  // unlock wakes a sleeper; it sleeps only while the word still says so and
  // the lock is held. Whoever takes the lock here keeps the sleepers' bit
  // set, since others may still sleep.
  while ((state().exchange(held | sleepers, std::memory_order_acquire) & held) != 0) {
    // Decided to sleep, not asleep yet: a release and wake here must make the
    // futex call return at once, since the word no longer holds what it
    // expects.
    LOCK_WINDOW();
    futex_wait(&word_, held | sleepers);
  }
}

// As the watcher, until the spinning budget is spent; true once it holds
// the lock.
bool word_lock::watch_for_lock(std::uint64_t give_up) {
  while (before(give_up)) {
    spin_pauses(pauses_between_looks);
    if ((state().load(std::memory_order_relaxed) & held) != 0) continue;
    spin_pauses(pauses_of_grace);
    std::uint32_t seen = state().load(std::memory_order_relaxed);
    if ((seen & held) == 0 &&
        state().compare_exchange_weak(seen, seen | held, std::memory_order_acquire)) {
      return true;
    }
  }
  return false;
}

// Called with the lock just released and the sleepers' bit set. The bit is
// cleared if the lock is still free, and the sleeper woken sets it again as
// it takes the lock; if another thread has taken the lock meanwhile, the bit
// stays, and that thread's unlock wakes a sleeper in turn.
void word_lock::wake_one() {
  // Released, no one woken yet: waiters may take the lock or decide to sleep.
  LOCK_WINDOW();
  std::uint32_t seen = sleepers;
  state().compare_exchange_strong(seen, 0, std::memory_order_relaxed);
  // The bit cleared, no one woken yet: a thread that takes the lock now sets
  // no bit and wakes no one when it lets go, so this wake must come whatever
  // the word holds by then.
  LOCK_WINDOW();
  futex_wake_one(&word_);
}
