#include "records/record_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/failure_report.h"
#include "records/output_unit.h"

namespace {

constexpr statement_tag tag = {"writer_test", 8, standard_output_unit};

// Runs `write` with standard output sent to a fresh file and returns what
// reached the file once the unit has been flushed.
std::string captured_output(const std::function<void()>& write) {
  (void)std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  std::FILE* file = std::tmpfile();
  dup2(fileno(file), STDOUT_FILENO);
  write();
  stdout_unit.flush(tag);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  (void)std::fclose(file);
  return text;
}

// An item of a test record: an integer, or a character text.
struct item {
  bool is_integer;
  std::int32_t integer;
  std::string text;
};
item integer(std::int32_t value) { return {true, value, {}}; }
item text(std::string characters) { return {false, 0, std::move(characters)}; }

std::string record_of(const std::vector<item>& items) {
  return captured_output([&] {
    output_statement statement;
    open_statement(statement, tag);
    for (const item& each : items) {
      if (each.is_integer) {
        transfer_integer(statement, each.integer);
      } else {
        transfer_character(statement, each.text.data(), each.text.size());
      }
    }
    close_statement(statement);
  });
}

TEST(RecordWriter, LaysOutItemSequencesToTheByte) {
  const std::int32_t most_negative = std::numeric_limits<std::int32_t>::min();
  const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char* what;
    std::vector<item> items;
    std::string record;
  } cases[] = {
      {"progress 0", {integer(0), text(" "), integer(0)}, "           0             0\n"},
      {"progress 5", {integer(5), text(" "), integer(15)}, "           5            15\n"},
      {"negative", {integer(-7), text(" "), integer(-7)}, "          -7            -7\n"},
      {"extremes",
       {integer(most_negative), text(" "), integer(largest)},
       " -2147483648    2147483647\n"},
      {"blank", {text(" ")}, "  \n"},
      {"result", {text("hasilnya adalah "), integer(500500)}, " hasilnya adalah       500500\n"},
      {"result 0",
       {text("hasilnya adalah "), integer(0)},
       " hasilnya adalah" + std::string(12, ' ') + "0\n"},
      {"no items", {}, "\n"},
      {"text after text", {text("ab"), text("cd"), integer(1)}, " abcd           1\n"},
      {"integer after integer", {integer(1), integer(2)}, "           1           2\n"},
      {"empty text", {text(""), integer(3)}, "            3\n"},
      {"long text",
       {text(std::string(17, 'x')), integer(4)},
       " " + std::string(17, 'x') + "           4\n"},
      // Longer than the unit's whole buffer: written straight through, in order.
      {"text beyond the buffer",
       {integer(5), text(std::string(40'000, 'y')), integer(6)},
       "           5 " + std::string(40'000, 'y') + "           6\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_of(c.items), c.record) << c.what;
  }
}

// A record of an integer, `characters`, a negative integer and "z", as
// the record writer writes it and as printf lays it out.
std::string write_probe(std::int32_t value, const std::string& characters) {
  output_statement statement;
  open_statement(statement, tag);
  transfer_integer(statement, value);
  transfer_character(statement, characters.data(), characters.size());
  const std::int32_t negative = -value;
  transfer_integer(statement, negative);
  transfer_character(statement, "z", 1);
  close_statement(statement);
  char first[16];
  char second[16];
  (void)std::snprintf(first, sizeof first, " %11d", value);
  (void)std::snprintf(second, sizeof second, " %11d", negative);
  return first + (" " + characters) + second + " z\n";
}

// A statement is given a fixed room when it opens and checks items only
// past it: records that outgrow that room, begun at every distance from the
// end of the unit's buffer, must stay whole and in their place.
TEST(RecordWriter, RecordsStayWholeAtEveryDistanceFromTheBufferEnd) {
  for (std::size_t room = 0; room <= 2 * output_unit_reserve; ++room) {
    for (const std::size_t length : {std::size_t{1}, output_unit_reserve - 20, output_unit_reserve,
                                     output_unit_reserve + 1, 3 * output_unit_reserve}) {
      std::string expected;
      const std::string output = captured_output([&] {
        // Filler records of one text item each, up to `room` bytes before
        // the buffer's end.
        for (std::size_t left = output_unit_capacity - room; left > 0;) {
          const std::size_t record = std::min<std::size_t>(left, 1000);
          const std::string filler(record - 2, 'f');
          output_statement statement;
          open_statement(statement, tag);
          transfer_character(statement, filler.data(), filler.size());
          close_statement(statement);
          expected += " " + filler + "\n";
          left -= record;
        }
        expected += write_probe(static_cast<std::int32_t>(length), std::string(length, 'p'));
        expected += write_probe(7, "after");
      });
      ASSERT_TRUE(output == expected) << room << " bytes of room, " << length << " characters";
    }
  }
}

TEST(RecordWriter, UsesExactlyTheCountOfCharacters) {
  // Exactly three bytes and no terminator: a read past them is a fault that
  // the address sanitizer reports.
  const auto characters = std::make_unique<char[]>(3);
  std::memcpy(characters.get(), "abc", 3);
  const std::string record = captured_output([&] {
    output_statement statement;
    open_statement(statement, tag);
    transfer_character(statement, characters.get(), 3);
    close_statement(statement);
  });
  EXPECT_EQ(record, " abc\n");
}

TEST(RecordWriter, ReadsAnIntegerWhenItIsTransferred) {
  std::int32_t value = 1;
  const std::string record = captured_output([&] {
    output_statement statement;
    open_statement(statement, tag);
    value = 2;
    transfer_integer(statement, value);
    value = 3;
    close_statement(statement);
  });
  EXPECT_EQ(record, "           2\n");
}

TEST(RecordWriter, KeepsLinesWholeAndInOrderAcrossThreads) {
  constexpr int threads = 8;
  constexpr int records_each = 2000;
  const std::string output = captured_output([] {
    std::vector<std::thread> team;
    team.reserve(threads);
    for (int t = 0; t < threads; ++t) {
      team.emplace_back([t] {
        for (std::int32_t i = 0; i < records_each; ++i) {
          output_statement statement;
          const std::int32_t thread = t;
          open_statement(statement, tag);
          transfer_integer(statement, thread);
          transfer_character(statement, " ", 1);
          transfer_integer(statement, i);
          close_statement(statement);
        }
      });
    }
    for (auto& member : team) member.join();
  });
  // More output than the unit holds at once, so it is written out mid-run.
  ASSERT_EQ(output.size(), std::size_t{threads} * records_each * 27);
  std::vector<std::int32_t> next(threads, 0);
  for (std::size_t at = 0; at < output.size(); at += 27) {
    const std::string line = output.substr(at, 27);
    const long thread = std::strtol(line.substr(1, 11).c_str(), nullptr, 10);
    const long index = std::strtol(line.substr(15, 11).c_str(), nullptr, 10);
    char expected[32];
    (void)std::snprintf(expected, sizeof expected, " %11ld   %11ld\n", thread, index);
    ASSERT_EQ(line, expected);
    ASSERT_TRUE(thread >= 0 && thread < threads) << line;
    ASSERT_EQ(index, next[static_cast<std::size_t>(thread)]++) << line;
  }
}

// A failed write ends the process with one report that names the statement.
void write_to_full_device(std::int32_t line, bool flush) {
  const int full = open("/dev/full", O_WRONLY);
  dup2(full, STDOUT_FILENO);
  output_statement statement;
  open_statement(statement, {"pomfrix", line, standard_output_unit});
  transfer_character(statement, " ", 1);
  close_statement(statement);
  if (flush) stdout_unit.flush({"pomfrix", line, standard_output_unit});
  // Output held past the unit's capacity must be written out at once.
  for (int i = 0; i < 100'000; ++i) {
    open_statement(statement, {"pomfrix", line, standard_output_unit});
    transfer_character(statement, " ", 1);
    close_statement(statement);
  }
}

TEST(RecordWriterDeathTest, AFailedWriteIsReportedAgainstItsStatement) {
  EXPECT_EXIT(write_to_full_device(14, true), testing::ExitedWithCode(failed_statement_status),
              "^pomfrix: line 14, unit 6: write error: No space left on device\n$");
  EXPECT_EXIT(write_to_full_device(8, false), testing::ExitedWithCode(failed_statement_status),
              "^pomfrix: line 8, unit 6: write error: No space left on device\n$");
}

// The checked builds stop a statement used after its close, and an item
// asked to take more space than the whole buffer, before a byte is misplaced.
TEST(RecordWriterDeathTest, ACheckedBuildStopsAStatementUsedOutsideItsRules) {
#if !defined(RECORDS_CHECKED)
  GTEST_SKIP() << "only the debug and sanitizer builds check the record path's contracts";
#else
  const auto use_after_close = [](const std::function<void(output_statement&)>& use) {
    output_statement statement;
    open_statement(statement, tag);
    close_statement(statement);
    use(statement);
  };
  EXPECT_DEATH(use_after_close([](output_statement& s) { transfer_integer(s, 5); }),
               "check failed: an integer item transferred after its statement closed");
  EXPECT_DEATH(use_after_close([](output_statement& s) { transfer_character(s, "x", 1); }),
               "check failed: a character item transferred after its statement closed");
  EXPECT_DEATH(use_after_close([](output_statement& s) { close_statement(s); }),
               "check failed: a statement closed twice");
  EXPECT_DEATH(
      {
        char* const start = stdout_unit.hold(tag);
        char* end = start;
        char* from = start;
        (void)stdout_unit.space(tag, from, end, output_unit_capacity + 1);
      },
      "check failed: an item's space is larger than the buffer");
#endif
}

}  // namespace
