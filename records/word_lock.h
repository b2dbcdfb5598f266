#ifndef RECORDS_WORD_LOCK_H_
#define RECORDS_WORD_LOCK_H_

#include <atomic>
#include <cstdint>

// A mutex in one 32-bit word, slept on with the futex system call. Taking
// and releasing it without contention is one atomic instruction each; the C
// library's mutex spends some 60 instructions on the pair, as much as laying
// out a whole record. Constant-initialised, so it needs no set-up.
class word_lock {
 public:
  constexpr word_lock() = default;
  void lock() {
    std::uint32_t seen = free;
    if (!state().compare_exchange_strong(seen, held, std::memory_order_acquire)) wait_for(seen);
  }
  void unlock() {
    if (state().exchange(free, std::memory_order_release) == contended) wake_one();
  }

 private:
  static constexpr std::uint32_t free = 0;
  static constexpr std::uint32_t held = 1;
  static constexpr std::uint32_t contended = 2;  // held, and someone may sleep on it

  std::atomic_ref<std::uint32_t> state() { return std::atomic_ref<std::uint32_t>(word_); }
  void wait_for(std::uint32_t seen);
  void wake_one();

  alignas(std::atomic_ref<std::uint32_t>::required_alignment) std::uint32_t word_ = free;
};

#endif  // RECORDS_WORD_LOCK_H_
