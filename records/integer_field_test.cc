#include "records/integer_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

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

}  // namespace
