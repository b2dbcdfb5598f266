#ifndef RECORDS_WORD_LOCK_H_
#define RECORDS_WORD_LOCK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "records/cache_line.h"
#include "records/check.h"
#include "records/slow_path.h"

// A mutex in one 32-bit word, slept on with the futex system call. Taking
// and releasing it without contention is one atomic instruction each; the C
// library's mutex spends as much on the pair as laying out a whole record
// (docs/benchmark.md, "The record path"). Constant-initialised, so it needs no set-up.
//
// Under contention one waiter at a time, the watcher, watches the lock word;
// the others wait on a word of their own, so that the holder's cache line is
// not pulled away by every waiter at every record. The lock is not fair: a
// holder that releases it and takes it again at once keeps it, which keeps
// the records' cache lines on one core. Every waiter still gets it in the
// end, since the records that can go before it are finite.
class word_lock {
 public:
  constexpr word_lock() = default;
  // Waiters sleep on the word's address: a copy would be another lock.
  word_lock(const word_lock&) = delete;
  word_lock& operator=(const word_lock&) = delete;
  void lock() {
    if (!try_lock()) wait_for_lock();
  }
  // Takes the lock if it is free, and tells whether it did: one `lock bts`.
  [[nodiscard]] bool try_lock() {
    return (state().fetch_or(held, std::memory_order_acquire) & held) == 0;
  }
  // Releases the lock, which the caller must hold: one `lock sub` of the
  // held bit. Any other bit left means that someone may sleep on the word.
  // A checked build stops a release of a lock that is not held, which would
  // wrap the word and leave the lock taken by no one for ever.
  void unlock() {
    const std::uint32_t before = state().fetch_sub(held, std::memory_order_release);
    RECORDS_CHECK((before & held) != 0, "a lock released that is not held");
    if (before != held) wake_one();
  }

 private:
  // The word's two bits: the lock is held; someone may sleep on the word.
  static constexpr std::uint32_t held = 1;
  static constexpr std::uint32_t sleepers = 2;

  std::atomic_ref<std::uint32_t> state() { return std::atomic_ref<std::uint32_t>(word_); }
  std::atomic_ref<std::uint32_t> watcher() { return std::atomic_ref<std::uint32_t>(watcher_); }
  // Out of line even in a link-time optimised build: the hot path stays
  // one atomic instruction, with no system call inside it.
  [[SLOW_PATH]] void wait_for_lock();
  bool watch_for_lock(std::uint64_t give_up);
  [[SLOW_PATH]] void wake_one();

  // The unit test forces the interleavings that contention meets only by luck.
  friend struct word_lock_probe;

  alignas(std::atomic_ref<std::uint32_t>::required_alignment) std::uint32_t word_ = 0;
  // 1 while a waiter watches word_. A cache line away from it, on a line the
  // holder never touches, where the lock starts a cache line, as the output
  // unit's does. Padded rather than over-aligned, so that a lock on the stack
  // needs no more than the stack's own alignment.
  [[maybe_unused]] std::uint32_t padding_[cache_line / sizeof(std::uint32_t) - 1] = {};
  std::uint32_t watcher_ = 0;

  // The watcher word a cache line away from the lock word, checked where the
  // type is complete.
  static constexpr void check_layout() {
    static_assert(offsetof(word_lock, watcher_) == cache_line);
  }
};

#endif  // RECORDS_WORD_LOCK_H_
