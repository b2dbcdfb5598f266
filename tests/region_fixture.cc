// A program that starts its parallel region in each of the ways that the
// programs must not: a team size and a binding of its own, data passed to
// the region, each thread asking for its number before the team size and
// allocating. Run under the preloaded watches, it shows that each reports
// what it sees, so that a watch blind to one cannot pass the programs.
#include <omp.h>

#include <atomic>
#include <cstdlib>

int main() {
  std::atomic<long> allocated{0};
#pragma omp parallel num_threads(3) proc_bind(spread) shared(allocated)
  {
    const int thread = omp_get_thread_num();
    const int team = omp_get_num_threads();
    // Kept where the compiler must store it, so that it cannot take the
    // allocation and its release away as unused.
    void* volatile block =
        std::malloc(64 + static_cast<std::size_t>(thread) + static_cast<std::size_t>(team));
    if (block != nullptr) allocated.fetch_add(1);
    std::free(block);
  }
  return allocated.load() == 3 ? 0 : 1;
}
