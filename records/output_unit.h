#ifndef RECORDS_OUTPUT_UNIT_H_
#define RECORDS_OUTPUT_UNIT_H_

#include <cstddef>
#include <cstdint>

#include "records/cache_line.h"
#include "records/check.h"
#include "records/slow_path.h"
#include "records/statement_tag.h"
#include "records/word_lock.h"

// A whole run's output fits, so a file or a pipe gets it in one write.
inline constexpr std::size_t output_unit_capacity = std::size_t{32} * 1024;

// Room that the unit guarantees a record when its statement takes the unit.
// Every record the programs write is shorter (the result record, the
// longest, has 30 bytes), so its items need no room check at run time: the
// compiler sees that each stays within it. A longer record is checked item
// by item.
inline constexpr std::size_t output_unit_reserve = 64;

// The output unit: the process's standard output, shared by all threads and
// held by one statement at a time. Records are kept in a buffer and written
// out when it is full and at the end of the run; on a terminal each record is
// written out when its statement releases the unit. A failed write ends the
// run with a report that names the statement in which it was found.
//
// The per-item paths are inline, since they run for every item of every
// record; the rare paths are out of line, even in a link-time optimised
// build, so that the hot path stays small and calls no library function. A
// statement keeps where its record begins and ends itself while it holds the
// unit: the unit's own count would have to be reloaded after every character
// stored into the buffer beside it.
class output_unit {
 public:
  constexpr output_unit() = default;
  output_unit(const output_unit&) = delete;
  output_unit& operator=(const output_unit&) = delete;

  // Waits until no other statement holds the unit, then holds it. Returns
  // where the statement's record begins, with output_unit_reserve bytes of
  // room after it.
  char* hold(const statement_tag& tag) {
    lock_.lock();
    // One compare of the count, a constant away from the buffer's end.
    if (count_ > output_unit_capacity - output_unit_reserve) [[unlikely]] {
      return make_room(tag.source_name, tag.line, tag.unit, bytes_ + count_);
    }
    return bytes_ + count_;
  }

  // Space for the next `count` bytes of the held record, which ends at `end`
  // and counts on the reserve from `reserve_start`; the caller lays them out
  // there, and `end` moves past them. When the reserve would not hold them,
  // room is renewed and both move. `count` is at most output_unit_capacity.
  char* space(const statement_tag& tag, char*& reserve_start, char*& end, std::size_t count) {
    RECORDS_CHECK(count <= output_unit_capacity, "an item's space is larger than the buffer");
    if (static_cast<std::size_t>(end - reserve_start) + count > output_unit_reserve) {
      end = make_room(tag.source_name, tag.line, tag.unit, end);
      reserve_start = end;
    }
    char* const space = end;
    end += count;
    return space;
  }

  // Adds `count` bytes to the held record, after a blank when `blank_first`
  // is set.
  void put(const statement_tag& tag, char*& reserve_start, char*& end, const char* bytes,
           std::size_t count, bool blank_first) {
    if (blank_first) *space(tag, reserve_start, end, 1) = ' ';
    if (count > output_unit_reserve) {
      end = put_long(tag.source_name, tag.line, tag.unit, end, bytes, count);
      reserve_start = end;
      return;
    }
    // Copied here rather than by a call into the C library: most items are
    // a few bytes, such as the one blank of every progress record.
    char* const into = space(tag, reserve_start, end, count);
    for (std::size_t n = 0; n < count; ++n) into[n] = bytes[n];
  }

  // Ends the held record of the statement `tag` at `end` and releases the unit.
  void release(const statement_tag& tag, const char* end) {
    count_ = static_cast<std::size_t>(end - bytes_);
    if (destination_ != destination::other) {
      release_slowly(tag.source_name, tag.line, tag.unit);
      return;
    }
    lock_.unlock();
  }

  // Writes out every record still held. A failure here is reported against
  // `tag`, the statement that asked for it.
  void flush(const statement_tag& tag);

  // Maps in every page of the buffer now, writable, by writing a zero into
  // each, which changes nothing while no record is held: the caller calls
  // it before the first. Called while one thread runs, before the team
  // starts: a page fault inside the region is taken while the team waits for
  // the unit, and even pages mapped in by a waiter meanwhile cost the crowded
  // records more (docs/benchmark.md, "The lock").
  void map_buffer_pages();
  // Writes out every record still held and closes standard output, at the
  // end of the run. Some file systems report a failed write only when the
  // file is closed, so that failure is reported against `tag` as well.
  void end_output(const statement_tag& tag);

 private:
  enum class destination : unsigned char { unknown, terminal, other };

  // The rare paths take the tag's fields one by one, so that the caller's
  // statement never has its address taken and its tag, a constant, is laid
  // out only on the way into them: the tag whole, by value or by reference,
  // measured dearer at one thread (docs/benchmark.md, "The record path").
  // make_room writes out every byte held, the record up to `end` included,
  // and returns where the buffer, empty now, begins.
  [[SLOW_PATH, gnu::cold]] char* make_room(const char* source_name, std::int32_t line,
                                           std::int32_t unit, const char* end);
  // Adds an item longer than the reserve; returns where the record ends,
  // with the reserve's room after it.
  [[SLOW_PATH, gnu::cold]] char* put_long(const char* source_name, std::int32_t line,
                                          std::int32_t unit, char* end, const char* bytes,
                                          std::size_t count);
  [[SLOW_PATH]] void release_slowly(const char* source_name, std::int32_t line, std::int32_t unit);
  void write_out_held(const statement_tag& tag);

  // Whether less than the reserve is left from `at` to the buffer's end.
  bool short_of_reserve(const char* at) const {
    return static_cast<std::size_t>(bytes_ + output_unit_capacity - at) < output_unit_reserve;
  }

  // Waiting threads spin on the lock's cache line; the holder's writes go to
  // other lines, so they do not fight over it.
  alignas(cache_line) word_lock lock_;
  alignas(cache_line) destination destination_ = destination::unknown;
  std::size_t count_ = 0;
  // Whole cache lines, and the unit's last member: nothing of the unit lies
  // past the buffer's end, so a write beyond it reaches the address
  // sanitizer's guard instead of the unit's own padding.
  alignas(cache_line) char bytes_[output_unit_capacity] = {};

  // The layout that the members' comments rely on, checked where the type is
  // complete: the lock's word, its watcher word and the holder's data on
  // three cache lines of their own, and the buffer last.
  static constexpr void check_layout() {
    static_assert(offsetof(output_unit, lock_) == 0);
    static_assert(sizeof(word_lock) <= 2 * cache_line);
    static_assert(offsetof(output_unit, destination_) == 2 * cache_line);
    static_assert(sizeof(output_unit) == offsetof(output_unit, bytes_) + output_unit_capacity);
    static_assert(alignof(output_unit) == cache_line);
  }
};

// The one unit, standard output. Constant-initialised and all zero, so
// nothing runs before main and it takes no room in the program file.
extern constinit output_unit stdout_unit;

#endif  // RECORDS_OUTPUT_UNIT_H_
