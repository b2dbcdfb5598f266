#ifndef RECORDS_INTEGER_FIELD_H_
#define RECORDS_INTEGER_FIELD_H_

#include <array>
#include <cstdint>
#include <cstring>

#include "records/assume.h"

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

// How many decimal digits `magnitude` has, without leading zeros.
constexpr int decimal_digits(std::uint32_t magnitude) {
  int digits = 1;
  for (; magnitude >= 10; magnitude /= 10) ++digits;
  return digits;
}

// Writes the decimal digits of `magnitude` so that they end just before
// `end`, with no leading zeros, in the room from `begin`; returns where
// they begin. Four digits at a time while more remain, so that most values
// take one pass or none; each division by a constant is a multiplication.
inline char* put_digits(std::uint32_t magnitude, const char* begin, char* end) {
  RECORDS_ASSUME(end - begin >= decimal_digits(magnitude), "no room for an integer's digits");
  while (magnitude >= 10'000) {
    const std::uint32_t four = magnitude % 10'000;
    magnitude /= 10'000;
    const std::uint32_t high = four / 100;
    end -= 4;
    std::memcpy(end, &digit_pairs[std::size_t{2} * high], 2);
    std::memcpy(end + 2, &digit_pairs[std::size_t{2} * (four - 100 * high)], 2);
  }
  if (magnitude >= 100) {
    const std::uint32_t high = magnitude / 100;
    end -= 2;
    std::memcpy(end, &digit_pairs[std::size_t{2} * (magnitude - 100 * high)], 2);
    magnitude = high;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, &digit_pairs[std::size_t{2} * magnitude], 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
  return end;
}

// Writes `value` in decimal into the 11 characters at `field`, right-aligned
// and filled with blanks on the left. Every record has two integers and this
// is most of the work of laying one out, so it is inline, and the sign costs
// a test only: the programs' values are never negative.
inline void format_integer_field(std::int32_t value, char* field) {
  std::memcpy(field, "           ", integer_field_width);
  char* const end = field + integer_field_width;
  if (value >= 0) [[likely]] {
    put_digits(static_cast<std::uint32_t>(value), field, end);
    return;
  }
  // The sign needs a byte of the field before the digits.
  const std::uint32_t magnitude = 0U - static_cast<std::uint32_t>(value);
  *(put_digits(magnitude, field + 1, end) - 1) = '-';
}

#endif  // RECORDS_INTEGER_FIELD_H_
