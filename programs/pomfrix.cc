/*
 * Runs program_body and exits with 0 once it returns.
 */
#include "summation/program_body.h"
#include "summation/source_name.h"

// Without extern, a const at namespace scope would be local to this file.
extern const char source_name[] = "pomfrix";

int main(int /*argc*/, char** /*argv*/) {
  program_body();
  return 0;
}
