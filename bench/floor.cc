// The floor: what no program that does this job can go below. The same
// parallel region with the same two runtime queries per thread, then the
// run's whole output written to standard output in one call.
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr std::size_t run_bytes = 27'066;
char bytes[run_bytes];
std::atomic<int> queried{0};

void query_team() {
  const int team_size = omp_get_num_threads();
  const int thread_number = omp_get_thread_num();
  queried.fetch_add(team_size + thread_number, std::memory_order_relaxed);
}

}  // namespace

int main() {
#pragma omp parallel
  query_team();
  std::memset(bytes, ' ', run_bytes);
  return write(STDOUT_FILENO, bytes, run_bytes) == static_cast<ssize_t>(run_bytes) ? 0 : 1;
}
