#ifndef RECORDS_INTEGER_FIELD_H_
#define RECORDS_INTEGER_FIELD_H_

#include <array>
#include <cstdint>
#include <cstring>

// Every signed 32-bit value fits: the longest is a minus sign and ten digits.
inline constexpr int integer_field_width = 11;

// "000102...99": two digits at a time halve the divisions.
inline constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes `value` in decimal into the 11 characters at `field`, right-aligned
// and filled with blanks on the left. Every record has two integers and this
// is most of the work of laying one out, so it is inline and puts the digits
// straight into the field from the right.
inline void format_integer_field(std::int32_t value, char* field) {
  std::memcpy(field, "           ", integer_field_width);
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0U - magnitude;
  char* at = field + integer_field_width;
  while (magnitude >= 100) {
    at -= 2;
    std::memcpy(at, &digit_pairs[std::size_t{2} * (magnitude % 100)], 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    at -= 2;
    std::memcpy(at, &digit_pairs[std::size_t{2} * magnitude], 2);
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--at = '-';
}

#endif  // RECORDS_INTEGER_FIELD_H_
