#ifndef RECORDS_SYSTEM_CALLS_H_
#define RECORDS_SYSTEM_CALLS_H_

#include <cstdint>

// The system calls that the record path makes itself, each made raw, through
// the C library's one `syscall` entry, rather than through a wrapper of its
// own: every library function that the programs import costs a symbol
// lookup at start-up, in every run, and these are needed only on rare
// paths. Each fails as the kernel's call does, with errno set.

// Sleeps while `*word` holds `expected`, until woken; may return early.
void futex_wait(std::uint32_t* word, std::uint32_t expected);
// Wakes one thread sleeping on `word`, if any.
void futex_wake_one(std::uint32_t* word);
// Blocks until `fd` can take more bytes, or reports why it cannot: 0, or
// -1 with errno set, EINTR when a signal came first.
int poll_writable(int fd);
// Whether `fd` is a terminal, asked as isatty asks it.
bool is_terminal(int fd);
// Ends the process at once, every thread of it, with `status`; no exit
// handler runs.
[[noreturn]] void exit_process(int status);

#endif  // RECORDS_SYSTEM_CALLS_H_
