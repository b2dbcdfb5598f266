/*
 * Defines the accumulator, set to zero before any dynamic initialiser runs.
 */
#include "summation/sum.h"

#include "records/cache_line.h"

alignas(cache_line) constinit std::atomic<std::int32_t> sum{0};
