#ifndef SUMMATION_SOURCE_NAME_H_
#define SUMMATION_SOURCE_NAME_H_

// The program's source-name tag, carried by all of its output statements.
// Each program's entry file defines it, so the shared logic needs no setting.
extern const char source_name[];

#endif  // SUMMATION_SOURCE_NAME_H_
