/* The lock of records/word_lock.{h,cc} step by step, for spin to check
 * every interleaving of three threads that each take and release it twice:
 * no two hold it at once, no release finds it free, and every thread ends,
 * so that no waiter sleeps on with no one left to wake it. Each atomic
 * block is one atomic instruction or one step of the kernel's futex call;
 * every other statement is a step of its own, so each gap between two
 * steps of a thread, where the checked builds hold a window open, is a
 * place where the others' steps may land. Memory is sequentially
 * consistent here, as the lock's atomic read-modify-writes make it for the
 * lock word on x86-64. A futex wait returns only when woken: the early
 * returns that the kernel allows would hide a lost wake-up.
 *
 * Built with -DRELOAD_FAULT, a waiter sleeps on the word as it reloads it
 * rather than on the value that it decided to sleep on; with
 * -DSKIP_WAKE_FAULT, a waker that has cleared the sleepers' bit skips the
 * wake when it sees the lock taken again; with -DCLEAR_WORD_FAULT, a wake
 * clears the whole word, the held bit of whoever took the lock meanwhile
 * included. spin must find each. */

#define THREADS 3
#define ROUNDS 2
#define HELD 1
#define SLEEPERS 2

byte word = 0;          /* the lock word: HELD, SLEEPERS */
bit watcher = 0;        /* 1 while a waiter watches the lock word */
byte inside = 0;        /* threads between taking and releasing the lock */
bool asleep[THREADS];   /* in the futex call and not yet woken */

/* Sleeps if the word still holds `expected`, checked in one step with
 * going to sleep; returns once woken, or at once. */
inline futex_wait(expected) {
  atomic {
    if
    :: word == (expected) -> asleep[_pid] = true
    :: else -> skip
    fi
  }
  !asleep[_pid]
}

/* Wakes one sleeper, any one, if there is one. */
inline futex_wake_one() {
  atomic {
    if
    :: asleep[0] -> asleep[0] = false
    :: asleep[1] -> asleep[1] = false
    :: asleep[2] -> asleep[2] = false
    :: else -> skip
    fi
  }
}

/* The watcher's watch, which may end at any step, as the spinning budget
 * can: it takes a word seen free twice, keeping the word's other bits. */
inline watch_for_lock() {
  do
  :: break
  :: (word & HELD) == 0 ->
     seen = word;
     if
     :: (seen & HELD) == 0 ->
        atomic {
          if
          :: word == seen -> word = seen | HELD; taken = true
          :: else -> skip
          fi
        }
     :: else -> skip
     fi;
     if
     :: taken -> break
     :: else -> skip
     fi
  od
}

inline wait_for_lock() {
  taken = false;
  /* Spinning, until the budget is spent: at any step. */
  do
  :: break
  :: atomic { seen = watcher; watcher = 1 };
     if
     :: seen == 0 ->
        watch_for_lock();
        watcher = 0;
        if
        :: taken -> break
        :: else -> skip
        fi
     :: else -> skip
     fi
  od;
  if
  :: !taken ->
     do
     :: atomic { seen = word; word = HELD | SLEEPERS };
        if
        :: (seen & HELD) == 0 -> break
        :: else ->
#ifdef RELOAD_FAULT
           seen = word;
           futex_wait(seen)
#else
           futex_wait(HELD | SLEEPERS)
#endif
        fi
     od
  :: else -> skip
  fi
}

inline wake_one() {
#ifdef CLEAR_WORD_FAULT
  word = 0;
#else
  atomic {
    if
    :: word == SLEEPERS -> word = 0
    :: else -> skip
    fi
  }
#endif
#ifdef SKIP_WAKE_FAULT
  if
  :: (word & HELD) != 0 -> skip
  :: else -> futex_wake_one()
  fi
#else
  futex_wake_one()
#endif
}

active [THREADS] proctype thread() {
  byte seen;
  bool taken;
  byte round = 0;
  do
  :: round < ROUNDS ->
     /* try_lock, and the slow path when it fails */
     atomic { seen = word; word = word | HELD };
     if
     :: (seen & HELD) != 0 -> wait_for_lock()
     :: else -> skip
     fi;
     inside++;
     assert(inside == 1);
     inside--;
     /* unlock */
     atomic { seen = word; word = word - HELD };
     assert((seen & HELD) != 0);
     if
     :: seen != HELD -> wake_one()
     :: else -> skip
     fi;
     round++
  :: else -> break
  od
}
