#ifndef RECORDS_OUTPUT_UNIT_H_
#define RECORDS_OUTPUT_UNIT_H_

#include <cstddef>

#include "records/statement_tag.h"
#include "records/word_lock.h"

// The output unit: the process's standard output, shared by all threads and
// held by one statement at a time. Records are kept in a buffer and written
// out when it is full and at the end of the run; on a terminal each record is
// written out when its statement releases the unit. A failed write ends the
// run with a report that names the statement in which it was found.

// A whole run's output fits, so a file or a pipe gets it in one write.
inline constexpr std::size_t output_unit_capacity = std::size_t{32} * 1024;

inline constexpr std::size_t cache_line = 64;

enum class output_destination : unsigned char { unknown, terminal, other };

// The unit's state. It is visible here only so that the per-item paths can
// be inline; only the unit's own functions touch it, and only while they
// hold the lock. Constant-initialised, so nothing runs before main.
struct output_unit {
  // Waiting threads spin on the lock's cache line; the holder's writes go to
  // other lines, so they do not fight over it.
  alignas(cache_line) word_lock lock;
  alignas(cache_line) output_destination destination;
  std::size_t count;
  char bytes[output_unit_capacity];
};
extern constinit output_unit stdout_unit;

// Writes out every byte held; the statement `tag` holds the unit.
void write_out_held(const statement_tag& tag);

// The rare paths of the functions below. They take the tag by value, so
// that the caller's statement never has its address taken and can live in
// registers. They stay out of line even in a link-time optimised build, so
// that the hot path keeps its size and calls no library function itself.
[[gnu::noinline, gnu::cold]] char* make_room_on_output_unit(statement_tag tag, const char* end);
[[gnu::noinline, gnu::cold]] char* put_long_on_output_unit(statement_tag tag, char* end,
                                                           const char* bytes, std::size_t count);
[[gnu::noinline]] void release_output_unit_slowly(statement_tag tag);
[[gnu::noinline]] void hold_output_unit_slowly();

// Waits until no other statement holds the unit, then holds it. Returns
// where the statement's record begins. The statement keeps the end of its
// record itself while it holds the unit: the unit's own count would have to
// be reloaded after every character stored into the buffer beside it.
inline char* hold_output_unit() {
  if (!stdout_unit.lock.try_lock()) hold_output_unit_slowly();
  return stdout_unit.bytes + stdout_unit.count;
}

// Space for the next `count` bytes of the held record that ends at `end`,
// where the caller lays them out; `end` moves past them. `count` is at most
// output_unit_capacity.
inline char* output_unit_space(const statement_tag& tag, char*& end, std::size_t count) {
  const auto room = static_cast<std::size_t>(stdout_unit.bytes + output_unit_capacity - end);
  if (count > room) end = make_room_on_output_unit(tag, end);
  char* const space = end;
  end += count;
  return space;
}

// Adds `count` bytes to the held record that ends at `end`, after a blank
// when `blank_first` is set.
inline void put_on_output_unit(const statement_tag& tag, char*& end, const char* bytes,
                               std::size_t count, bool blank_first) {
  if (blank_first) *output_unit_space(tag, end, 1) = ' ';
  // Short runs, such as the one blank of every progress record, are copied
  // here rather than by a call into the C library.
  constexpr std::size_t short_run = 16;
  if (count > short_run) {
    end = put_long_on_output_unit(tag, end, bytes, count);
    return;
  }
  char* const space = output_unit_space(tag, end, count);
  for (std::size_t n = 0; n < count; ++n) space[n] = bytes[n];
}

// Ends the held record of the statement `tag` at `end` and releases the unit.
inline void release_output_unit(const statement_tag& tag, const char* end) {
  stdout_unit.count = static_cast<std::size_t>(end - stdout_unit.bytes);
  if (stdout_unit.destination != output_destination::other) {
    release_output_unit_slowly(tag);
    return;
  }
  stdout_unit.lock.unlock();
}

// Writes out every record still held. A failure here is reported against
// `tag`, the statement that asked for it.
void flush_output_unit(const statement_tag& tag);

// Writes out every record still held and closes standard output, at the end
// of the run. Some file systems report a failed write only when the file is
// closed, so that failure is reported against `tag` as well.
void close_output_unit(const statement_tag& tag);

#endif  // RECORDS_OUTPUT_UNIT_H_
