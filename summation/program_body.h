#ifndef SUMMATION_PROGRAM_BODY_H_
#define SUMMATION_PROGRAM_BODY_H_

// Runs the summation loop on a thread team of the OpenMP runtime's default
// size, then writes three blank records and the result record.
void program_body();

#endif  // SUMMATION_PROGRAM_BODY_H_
