#ifndef TESTS_BUILT_PROGRAMS_H_
#define TESTS_BUILT_PROGRAMS_H_

// The two programs under test, as the build gives their paths.
struct built_program {
  const char* name;
  const char* path;
};
inline constexpr built_program programs[] = {{"pomfrix", POMFRIX_PATH}, {"quandel", QUANDEL_PATH}};

#endif  // TESTS_BUILT_PROGRAMS_H_
