#ifndef RECORDS_INTEGER_FIELD_H_
#define RECORDS_INTEGER_FIELD_H_

#include <array>
#include <cstdint>
#include <cstring>

#include "records/check.h"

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

// The two digits of `pair`, below 100, into the two bytes at `at`.
[[gnu::always_inline]] inline void put_pair(std::uint32_t pair, char* at) {
  std::memcpy(at, &digit_pairs[std::size_t{2} * pair], 2);
}

// Writes the one to four digits of `magnitude`, below 10,000, so that they
// end just before `end`; returns where they begin.
[[gnu::always_inline]] inline char* put_up_to_four_digits(std::uint32_t magnitude, char* end) {
  if (magnitude < 100) {
    if (magnitude < 10) {
      *--end = static_cast<char>('0' + magnitude);
      return end;
    }
    put_pair(magnitude, end - 2);
    return end - 2;
  }
  const std::uint32_t high = magnitude / 100;
  put_pair(magnitude - 100 * high, end - 2);
  if (high < 10) {
    end[-3] = static_cast<char>('0' + high);
    return end - 3;
  }
  put_pair(high, end - 4);
  return end - 4;
}

// Writes all four digits of `four`, below 10,000, leading zeros included,
// into the four bytes before `end`.
[[gnu::always_inline]] inline void put_four_digits(std::uint32_t four, char* end) {
  const std::uint32_t high = four / 100;
  put_pair(high, end - 4);
  put_pair(four - 100 * high, end - 2);
}

// Writes the five to eight digits of `magnitude`, from 10,000 to
// 99,999,999, so that they end just before `end`; returns where they begin.
[[gnu::always_inline]] inline char* put_five_to_eight_digits(std::uint32_t magnitude, char* end) {
  const std::uint32_t high = magnitude / 10'000;
  put_four_digits(magnitude - 10'000 * high, end);
  return put_up_to_four_digits(high, end - 4);
}

// Writes the decimal digits of `magnitude` so that they end just before
// `end`, with no leading zeros, in the room from `begin`; returns where
// they begin. Each division by a constant is a multiplication.
inline char* put_digits(std::uint32_t magnitude, const char* begin, char* end) {
  RECORDS_CHECK(end - begin >= decimal_digits(magnitude), "no room for an integer's digits");
  if (magnitude < 10'000) return put_up_to_four_digits(magnitude, end);
  if (magnitude < 100'000'000) return put_five_to_eight_digits(magnitude, end);
  const std::uint32_t high = magnitude / 100'000'000;
  const std::uint32_t low = magnitude - 100'000'000 * high;
  const std::uint32_t middle = low / 10'000;
  put_four_digits(low - 10'000 * middle, end);
  put_four_digits(middle, end - 4);
  return put_up_to_four_digits(high, end - 8);
}

// Writes `value`, negative or of nine or ten digits, into the field at
// `field`, which is blank already, right-aligned, a sign just before the
// digits of a negative value. Out of line: no record of the programs has
// such a value.
[[gnu::noinline, gnu::cold]] inline void put_rare_integer_digits(std::int32_t value, char* field) {
  char* const end = field + integer_field_width;
  if (value >= 0) {
    put_digits(static_cast<std::uint32_t>(value), field, end);
    return;
  }
  const std::uint32_t magnitude = 0U - static_cast<std::uint32_t>(value);
  // The sign needs a byte of the field before the digits.
  *(put_digits(magnitude, field + 1, end) - 1) = '-';
}

// Writes `value` in decimal into the 11 characters at `field`, which are
// blank already, right-aligned. Every record has two integers and this is
// most of the work of laying one out, so it is inline, and the path is
// chosen by the count of digits, fewest first: the programs' indices have
// up to four and their sums up to six. Seen as unsigned, a negative value
// is above them all, so the sign costs no test of its own.
[[gnu::always_inline]] inline void put_integer_digits(std::int32_t value, char* field) {
  const auto bits = static_cast<std::uint32_t>(value);
  char* const end = field + integer_field_width;
  if (bits < 10'000) {
    put_up_to_four_digits(bits, end);
  } else if (bits < 100'000'000) {
    put_five_to_eight_digits(bits, end);
  } else [[unlikely]] {
    put_rare_integer_digits(value, field);
  }
}

// Writes `value` in decimal into the 11 characters at `field`, right-aligned
// and filled with blanks on the left.
[[gnu::always_inline]] inline void format_integer_field(std::int32_t value, char* field) {
  std::memcpy(field, "           ", integer_field_width);
  put_integer_digits(value, field);
}

// The room an integer item is laid out in: its blank and its field, 12
// bytes, rounded up to 16, so that one store blanks them all. The 4 bytes
// past the item belong to whatever follows it, which overwrites them.
inline constexpr std::size_t integer_item_room = 16;

// Lays out the item of `value` at `item`, which has integer_item_room bytes
// of room: a blank, then the field.
[[gnu::always_inline]] inline void put_integer_item(std::int32_t value, char* item) {
  std::memcpy(item, "                ", integer_item_room);
  put_integer_digits(value, item + 1);
}

#endif  // RECORDS_INTEGER_FIELD_H_
