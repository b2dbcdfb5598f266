#ifndef RECORDS_WRITE_ALL_H_
#define RECORDS_WRITE_ALL_H_

#include <cstddef>

// Writes all `count` bytes to `fd`. Short writes and interrupted calls are
// retried, and a non-blocking descriptor that is full is waited on until it
// is writable, so no byte is ever dropped. Returns 0, or the errno of the
// failure that stopped it.
int write_all(int fd, const char* bytes, std::size_t count);

#endif  // RECORDS_WRITE_ALL_H_
