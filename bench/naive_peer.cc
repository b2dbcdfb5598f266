// The naive peer: what most people write first. printf inside a critical
// section, with an atomic addition, built as any C++ program is.
#include <cstdio>

int main() {
  int sum = 0;
#pragma omp parallel for
  for (int index = 0; index <= 1000; ++index) {
#pragma omp atomic
    sum += index;
#pragma omp critical
    {
      int shown;
#pragma omp atomic read
      shown = sum;
      std::printf(" %11d   %11d\n", index, shown);
    }
  }
  std::printf("  \n  \n  \n hasilnya adalah  %11d\n", sum);
  return 0;
}
