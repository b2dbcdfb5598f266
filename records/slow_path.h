#ifndef RECORDS_SLOW_PATH_H_
#define RECORDS_SLOW_PATH_H_

// Marks a function that the record path reaches only rarely: making room,
// long items, the first release, waiting for the lock, waking a sleeper,
// reporting a failure. It is kept out of line, even in a link-time
// optimised build, so that the hot path stays small; and it is placed in a
// section of its own, `slow_path`, which tests/built_files/loop_calls_check.sh reads to
// know which of the loop's callees may call the C library. Use it as
// [[SLOW_PATH]], or with more attributes after it.
#define SLOW_PATH gnu::noinline, gnu::section("slow_path")

#endif  // RECORDS_SLOW_PATH_H_
