/*
 * Loops over short reads until the buffer is full; an early end of file fails just as an error
 * does.
 */
#include "read_exactly.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

bool ReadExactly(int fd, std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}
