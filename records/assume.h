#ifndef RECORDS_ASSUME_H_
#define RECORDS_ASSUME_H_

#include <cstdio>
#include <cstdlib>

// RECORDS_ASSUME(condition, message) checks an assumption of the record path
// in the builds that check them, the debug and sanitizer builds, which
// define RECORDS_CHECKED: a broken one ends the run at once with `message`,
// before a byte lands outside the room it was given. In the release build
// it costs nothing and `condition` is not evaluated, only compiled.
#if defined(RECORDS_CHECKED)

// Reports the broken assumption on standard error and aborts. Not a slow
// path of the section's: an inline function may not share a named section
// with ones that are not, and the checked builds are never checked for
// library calls in the loop.
[[noreturn, gnu::noinline, gnu::cold]] inline void assumption_broken(const char* file, int line,
                                                                     const char* message) {
  std::fprintf(stderr, "%s:%d: assumption broken: %s\n", file, line, message);
  std::abort();
}

#define RECORDS_ASSUME(condition, message) \
  ((condition) ? static_cast<void>(0) : assumption_broken(__FILE__, __LINE__, message))

#else

#define RECORDS_ASSUME(condition, message) static_cast<void>(sizeof((condition) ? 1 : 0))

#endif

#endif  // RECORDS_ASSUME_H_
