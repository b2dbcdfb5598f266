#include "records/integer_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string field_of(std::int32_t value) {
  // A guard byte on each side shows a write outside the field.
  char guarded[integer_field_width + 2] = {};
  format_integer_field(value, guarded + 1);
  EXPECT_EQ(guarded[0], '\0');
  EXPECT_EQ(guarded[integer_field_width + 1], '\0');
  return {guarded + 1, integer_field_width};
}

TEST(IntegerField, RightAlignsEveryWidthOfValue) {
  const struct {
    std::int32_t value;
    const char* field;
  } cases[] = {
      {0, "          0"},
      {5, "          5"},
      {15, "         15"},
      {-7, "         -7"},
      {500500, "     500500"},
      {1000000000, " 1000000000"},
      {std::numeric_limits<std::int32_t>::max(), " 2147483647"},
      {-1000000000, "-1000000000"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field_of(c.value), c.field) << c.value;
  }
}

// Each digit count takes its own path through the field's code: every value
// up to 1,000,000, past every sum the programs write, and the values around
// each power of ten, of both signs, must read as printf writes them.
TEST(IntegerField, AgreesWithPrintfAtEveryDigitCount) {
  std::vector<std::int64_t> values;
  for (std::int64_t value = 0; value <= 1'000'000; ++value) values.push_back(value);
  for (std::int64_t power = 10; power <= 1'000'000'000; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      values.push_back(near);
      values.push_back(-near);
    }
  }
  for (const std::int64_t value : values) {
    char expected[16];
    (void)std::snprintf(expected, sizeof expected, "%11lld", static_cast<long long>(value));
    ASSERT_EQ(field_of(static_cast<std::int32_t>(value)), expected) << value;
  }
}

// The count that the room check relies on, exact where it changes: at
// every power of ten and one below it, and at the largest magnitude.
TEST(IntegerField, CountsTheDigitsThatPrintfWrites) {
  std::vector<std::uint32_t> magnitudes = {0, std::numeric_limits<std::uint32_t>::max()};
  for (std::uint64_t power = 10; power <= 1'000'000'000; power *= 10) {
    magnitudes.push_back(static_cast<std::uint32_t>(power - 1));
    magnitudes.push_back(static_cast<std::uint32_t>(power));
  }
  for (const std::uint32_t magnitude : magnitudes) {
    char printed[16];
    const int digits = std::snprintf(printed, sizeof printed, "%u", magnitude);
    EXPECT_EQ(decimal_digits(magnitude), digits) << magnitude;
  }
}

// The checked builds stop digits that would run out of their room.
TEST(IntegerFieldDeathTest, ACheckedBuildStopsDigitsWithoutRoom) {
#if !defined(RECORDS_CHECKED)
  GTEST_SKIP() << "only the debug and sanitizer builds check the record path's contracts";
#else
  char room[integer_field_width] = {};
  EXPECT_DEATH(put_digits(12345, room + 1, room + 5), "check failed: no room");
  EXPECT_DEATH(put_digits(0, room + 5, room + 5), "check failed: no room");
  EXPECT_EQ(put_digits(1234, room + 1, room + 5), room + 1);
#endif
}

}  // namespace
