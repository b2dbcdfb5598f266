#ifndef RECORDS_INTEGER_FIELD_H_
#define RECORDS_INTEGER_FIELD_H_

#include <cstdint>

// Every signed 32-bit value fits: the longest is a minus sign and ten digits.
inline constexpr int integer_field_width = 11;

// Writes `value` in decimal, right-aligned and filled with blanks on the left.
void format_integer_field(std::int32_t value, char (&field)[integer_field_width]);

#endif  // RECORDS_INTEGER_FIELD_H_
