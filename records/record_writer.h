#ifndef RECORDS_RECORD_WRITER_H_
#define RECORDS_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "records/statement_tag.h"

// One output statement: one record, one line of standard output. The caller
// owns it, opens it, transfers its items in order and closes it. None of the
// operations returns a status: a failure ends the run with a report that
// names the statement's tag.
struct output_statement {
  statement_tag tag;
  bool no_item_yet;      // the record has no item yet
  bool after_character;  // the previous item was a character item
};

// Holds the output unit until close_statement, so records never mix.
void open_statement(output_statement& statement, const statement_tag& tag);

// Reads `value` now and appends it in a right-aligned field of 11.
void transfer_integer(output_statement& statement, const std::int32_t& value);

// Appends exactly `count` characters from `characters`; no terminator is read.
void transfer_character(output_statement& statement, const char* characters, std::size_t count);

// Ends the record with a line feed and releases the output unit.
void close_statement(output_statement& statement);

#endif  // RECORDS_RECORD_WRITER_H_
