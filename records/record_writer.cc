#include "records/record_writer.h"

#include "records/integer_field.h"
#include "records/output_unit.h"

namespace {

constexpr char blank = ' ';
constexpr char line_feed = '\n';

// Every item but a character item straight after another one is preceded by
// a blank: the leading blank for the first item, the separator otherwise.
void begin_item(output_statement& statement, bool character_item) {
  const bool joined = !statement.no_item_yet && character_item && statement.after_character;
  statement.no_item_yet = false;
  statement.after_character = character_item;
  if (!joined) put_on_output_unit(statement.tag, &blank, 1);
}

}  // namespace

void open_statement(output_statement& statement, const statement_tag& tag) {
  hold_output_unit();
  statement = {tag, true, false};
}

void transfer_integer(output_statement& statement, const std::int32_t& value) {
  char field[integer_field_width];
  format_integer_field(value, field);
  begin_item(statement, false);
  put_on_output_unit(statement.tag, field, integer_field_width);
}

void transfer_character(output_statement& statement, const char* characters, std::size_t count) {
  begin_item(statement, true);
  put_on_output_unit(statement.tag, characters, count);
}

void close_statement(output_statement& statement) {
  put_on_output_unit(statement.tag, &line_feed, 1);
  release_output_unit(statement.tag);
}
