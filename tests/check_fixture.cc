// Small programs that the checks of the built files are run on, each built
// with one FIXTURE_ macro: each has one fault that its check must reject,
// and is otherwise built and hardened as the programs are, so that a check
// that rejects it for another reason is seen to. FIXTURE_SLOW_PATH has no
// fault: a library call in a slow path is allowed. The fixtures whose fault
// is a hardening flag undone (tests/CMakeLists.txt) have no code of their
// own: their macros select nothing here.
#if !defined(FIXTURE_NO_LOOP)
#include <omp.h>
#endif

#include <cmath>
#include <cstdio>
#include <string>

#include "records/slow_path.h"

namespace {

volatile int seen = 0;

[[maybe_unused, gnu::noinline]] void helper() { (void)std::puts("helper"); }

[[maybe_unused, SLOW_PATH]] void slow_helper() { (void)std::puts("slow"); }

#if defined(FIXTURE_STATIC_INITIALISER)
[[gnu::noinline]] int first_value() { return seen + 1; }
// Computed before main runs.
const int at_start = first_value();
#endif

}  // namespace

#if !defined(FIXTURE_NO_LOOP)
void summation_loop(void* /*data*/) {
  seen = omp_get_num_threads() + omp_get_thread_num();
#if defined(FIXTURE_CALLS_STRAIGHT)
  (void)std::puts("straight");
#elif defined(FIXTURE_CALLS_THROUGH_HELPER)
  helper();
  seen = 0;
#elif defined(FIXTURE_TAIL_CALLS)
  helper();  // the last thing it does, so a jump
#elif defined(FIXTURE_SLOW_PATH)
  slow_helper();
  seen = 0;
#endif
}
#endif

int main(int argc, char** argv) {
#if !defined(FIXTURE_NO_LOOP)
#pragma omp parallel
  summation_loop(nullptr);
#endif
  // A buffer on the stack, so the function is stack-protected.
  char line[32];
  (void)std::snprintf(line, sizeof line, "%d %s", seen, argv[0]);
  (void)std::puts(line);
#if defined(FIXTURE_NEEDS_LIBSTDCXX)
  (void)std::puts(std::to_string(argc).c_str());
#elif defined(FIXTURE_NEEDS_LIBM)
  (void)std::printf("%f\n", std::tgamma(static_cast<double>(argc) + seen));
#elif defined(FIXTURE_STATIC_INITIALISER)
  return at_start;
#endif
  return argc > 100 ? 1 : 0;
}
