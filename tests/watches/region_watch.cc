#include "tests/watches/region_watch.h"

#include <dlfcn.h>

#include <atomic>

namespace {

using region_function = void (*)(void*);
using parallel_function = void (*)(region_function, void*, unsigned, unsigned);

parallel_function real_parallel = nullptr;
region_function program_function = nullptr;
void* program_data = nullptr;
std::atomic<long> call_count{0};
unsigned last_threads = 0;
unsigned last_flags = 0;

__attribute__((constructor)) void find_the_runtime() {
  real_parallel = reinterpret_cast<parallel_function>(dlsym(RTLD_NEXT, "GOMP_parallel"));
}

void wrapped_function(void* /*data*/) {
  region_thread_begins();
  program_function(program_data);
  region_thread_ends();
}

}  // namespace

region_calls watched_region_calls() {
  return {call_count.load(), program_data == nullptr, last_threads, last_flags};
}

extern "C" void GOMP_parallel(region_function function, void* data, unsigned threads,
                              unsigned flags) {
  call_count.fetch_add(1);
  program_function = function;
  program_data = data;
  last_threads = threads;
  last_flags = flags;
  real_parallel(wrapped_function, nullptr, threads, flags);
}
