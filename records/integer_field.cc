/*
 * Lays out a 32-bit integer right-aligned in a blank-filled field, with no terminating null.
 */
#include "records/integer_field.h"

#include <charconv>
#include <cstring>

void format_integer_field(std::int32_t value, char (&field)[integer_field_width]) {
  char digits[integer_field_width];
  // Cannot fail: the buffer holds the longest value.
  const char* const end = std::to_chars(digits, digits + integer_field_width, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  // For -7, length is 2 and fill 9; for -2147483648, fill is 0.
  const std::size_t fill = integer_field_width - length;
  std::memset(field, ' ', fill);
  std::memcpy(field + fill, digits, length);
}
