#ifndef SUMMATION_SUMMATION_LOOP_H_
#define SUMMATION_SUMMATION_LOOP_H_

// The work of one thread of the team: adds each index of the thread's static
// block to `sum` and writes a progress record for it. `data` is the region's
// data pointer, which it ignores: it reaches `sum` through static storage.
void summation_loop(void* data);

#endif  // SUMMATION_SUMMATION_LOOP_H_
