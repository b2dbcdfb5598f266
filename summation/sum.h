#ifndef SUMMATION_SUM_H_
#define SUMMATION_SUM_H_

#include <atomic>
#include <cstdint>

// The shared accumulator. Every thread of the team adds to it and reads it,
// so every access is atomic. It starts from static zero initialisation, and
// has a cache line of its own so that its updates slow nothing else down.
extern constinit std::atomic<std::int32_t> sum;

#endif  // SUMMATION_SUM_H_
