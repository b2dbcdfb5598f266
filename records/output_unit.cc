#include "records/output_unit.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

#include "records/failure_report.h"
#include "records/write_all.h"

namespace {

// A whole run's output fits, so a file or a pipe gets it in one write.
constexpr std::size_t held_capacity = std::size_t{32} * 1024;

enum class destination : unsigned char { unknown, terminal, other };

// All of the unit's state is constant-initialised, so nothing runs before
// main, and all of it is guarded by unit_lock.
constinit pthread_mutex_t unit_lock = PTHREAD_MUTEX_INITIALIZER;
constinit char held[held_capacity] = {};
constinit std::size_t held_count = 0;
constinit destination kind = destination::unknown;
constinit statement_tag last_released = {"", 0, standard_output_unit};

void write_out_held(const statement_tag& tag) {
  if (held_count == 0) return;
  if (const int error = write_all(STDOUT_FILENO, held, held_count)) {
    report_failed_statement(tag, error);
  }
  held_count = 0;
}

// A person watching a terminal sees each record as it is closed.
bool writes_through() {
  if (kind == destination::unknown) {
    kind = isatty(STDOUT_FILENO) != 0 ? destination::terminal : destination::other;
  }
  return kind == destination::terminal;
}

}  // namespace

void hold_output_unit() { pthread_mutex_lock(&unit_lock); }

void put_on_output_unit(const statement_tag& tag, const char* bytes, std::size_t count) {
  if (count > held_capacity - held_count) {
    write_out_held(tag);
    if (count > held_capacity) {
      if (const int error = write_all(STDOUT_FILENO, bytes, count)) {
        report_failed_statement(tag, error);
      }
      return;
    }
  }
  std::memcpy(held + held_count, bytes, count);
  held_count += count;
}

void release_output_unit(const statement_tag& tag) {
  last_released = tag;
  if (writes_through()) write_out_held(tag);
  pthread_mutex_unlock(&unit_lock);
}

void flush_output_unit() {
  pthread_mutex_lock(&unit_lock);
  write_out_held(last_released);
  pthread_mutex_unlock(&unit_lock);
}
