#ifndef RECORDS_OUTPUT_UNIT_H_
#define RECORDS_OUTPUT_UNIT_H_

#include <cstddef>

#include "records/statement_tag.h"

// The output unit: the process's standard output, shared by all threads and
// held by one statement at a time. Records are kept in a buffer and written
// out when it is full and at the end of the run; on a terminal each record is
// written out when its statement releases the unit. A failed write ends the
// run with a report that names the statement in which it was found.

// Waits until no other statement holds the unit, then holds it.
void hold_output_unit();

// Adds bytes of the record of the statement `tag`; the caller holds the unit.
void put_on_output_unit(const statement_tag& tag, const char* bytes, std::size_t count);

// Ends the record of the statement `tag` and releases the unit.
void release_output_unit(const statement_tag& tag);

// Writes out every record still held. A failure here is reported against
// the last statement released.
void flush_output_unit();

#endif  // RECORDS_OUTPUT_UNIT_H_
