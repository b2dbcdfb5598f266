#include "summation/sum.h"

alignas(64) constinit std::atomic<std::int32_t> sum{0};
