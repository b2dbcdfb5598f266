#ifndef SUMMATION_STATEMENTS_H_
#define SUMMATION_STATEMENTS_H_

#include <cstdint>
#include <string_view>

// The program's output statements: the line tag that a failed statement's
// report names, and the character items that their records carry.
inline constexpr std::int32_t progress_line = 8;
inline constexpr std::int32_t blank_lines[] = {11, 12, 13};
inline constexpr std::int32_t result_line = 14;

// The character item between a progress record's two integers, and the one
// item of a blank record.
inline constexpr std::string_view blank = " ";
inline constexpr std::string_view result_text = "hasilnya adalah ";

#endif  // SUMMATION_STATEMENTS_H_
