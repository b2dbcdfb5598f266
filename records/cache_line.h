#ifndef RECORDS_CACHE_LINE_H_
#define RECORDS_CACHE_LINE_H_

#include <cstddef>

// The cache line of x86-64, the only processor the programs build for. Data
// that different threads write at once is kept this far apart.
inline constexpr std::size_t cache_line = 64;

#endif  // RECORDS_CACHE_LINE_H_
