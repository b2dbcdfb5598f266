#ifndef RECORDS_RECORD_WRITER_H_
#define RECORDS_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "records/check.h"
#include "records/integer_field.h"
#include "records/output_unit.h"
#include "records/statement_tag.h"

// One output statement: one record, one line of standard output. The caller
// owns it, opens it, transfers its items in order and closes it. None of the
// operations returns a status: a failure ends the run with a report that
// names the statement's tag.
//
// The operations run once per item of every record, so they are inline and
// lay items out in place in the output unit's buffer.
struct output_statement {
  statement_tag tag;
  char* reserve_start;   // where the reserve that the record now counts on begins:
                         // where the record begins, until room is renewed
  char* end;             // where the record ends so far; null once closed
  bool no_item_yet;      // the record has no item yet
  bool after_character;  // the previous item was a character item
};

// Holds the output unit until close_statement, so records never mix.
inline void open_statement(output_statement& statement, const statement_tag& tag) {
  char* const start = stdout_unit.hold(tag);
  statement = {tag, start, start, true, false};
}

// Reads `value` now and appends it in a right-aligned field of 11. An
// integer item always follows a blank: the leading blank or the separator.
// Always inline: the compiler would call it otherwise, for its size, and
// lose the record's layout that it knows at each call.
[[gnu::always_inline]] inline void transfer_integer(output_statement& statement,
                                                    const std::int32_t& value) {
  RECORDS_CHECK(statement.end != nullptr, "an integer item transferred after its statement closed");
  char* const item =
      stdout_unit.space(statement.tag, statement.reserve_start, statement.end, integer_item_room);
  put_integer_item(value, item);
  statement.end -= integer_item_room - (1 + integer_field_width);
  statement.no_item_yet = false;
  statement.after_character = false;
}

// Appends exactly `count` characters from `characters`; no terminator is
// read. Only a character item straight after another one has no blank
// before it.
inline void transfer_character(output_statement& statement, const char* characters,
                               std::size_t count) {
  RECORDS_CHECK(statement.end != nullptr,
                "a character item transferred after its statement closed");
  const bool joined = !statement.no_item_yet && statement.after_character;
  statement.no_item_yet = false;
  statement.after_character = true;
  stdout_unit.put(statement.tag, statement.reserve_start, statement.end, characters, count,
                  !joined);
}

// Ends the record with a line feed and releases the output unit.
inline void close_statement(output_statement& statement) {
  RECORDS_CHECK(statement.end != nullptr, "a statement closed twice");
  *stdout_unit.space(statement.tag, statement.reserve_start, statement.end, 1) = '\n';
  stdout_unit.release(statement.tag, statement.end);
  // The statement no longer holds the unit; a checked build stops any use of it.
  statement.end = nullptr;
}

#endif  // RECORDS_RECORD_WRITER_H_
