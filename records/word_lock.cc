#include "records/word_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A record holds the lock for well under a microsecond, but a thread woken
// from the futex may take far longer to run again on a busy machine, and the
// whole team waits for its last thread. So a waiter spins for tens to
// hundreds of microseconds, depending on the processor, before it sleeps;
// shorter spins measured up to 1.4 times slower on 15 threads.
constexpr int spins_before_sleeping = 20'000;

}  // namespace

void word_lock::wait_for(std::uint32_t seen) {
  for (int spin = 0; spin < spins_before_sleeping; ++spin) {
    __builtin_ia32_pause();
    seen = state().load(std::memory_order_relaxed);
    if (seen == free && state().compare_exchange_weak(seen, held, std::memory_order_acquire)) {
      return;
    }
  }
  // From here on the word says "contended", so the holder's unlock wakes a
  // sleeper; it sleeps only while the word still says so.
  if (seen != contended) seen = state().exchange(contended, std::memory_order_acquire);
  while (seen != free) {
    syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, contended, nullptr, nullptr, 0);
    seen = state().exchange(contended, std::memory_order_acquire);
  }
}

void word_lock::wake_one() {
  syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
