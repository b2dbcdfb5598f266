#include "summation/sum.h"

constinit std::atomic<std::int32_t> sum{0};
