#ifndef RECORDS_CHECK_H_
#define RECORDS_CHECK_H_

#include <cstdio>
#include <cstdlib>

// RECORDS_CHECK(condition, message) checks a contract of the record path in
// the builds that check them, the debug and sanitizer builds, which define
// RECORDS_CHECKED: a broken one ends the run at once with `message`, before
// a byte lands outside the room it was given. In the other builds it costs
// nothing and `condition` is not evaluated, only compiled; it is never a
// promise to the optimiser.
#if defined(RECORDS_CHECKED)

// Reports the broken contract on standard error and aborts. It is not
// marked SLOW_PATH: g++ refuses an inline function in the same named
// section as functions that are not inline, and the loop-call check, the
// one reader of that section, never looks at a checked build.
[[noreturn, gnu::noinline, gnu::cold]] inline void check_failed(const char* file, int line,
                                                                const char* message) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, message);
  std::abort();
}

#define RECORDS_CHECK(condition, message) \
  ((condition) ? static_cast<void>(0) : check_failed(__FILE__, __LINE__, message))

#else

#define RECORDS_CHECK(condition, message) static_cast<void>(sizeof((condition) ? 1 : 0))

#endif

#endif  // RECORDS_CHECK_H_
