// SPDX-License-Identifier: MIT
#include "read_exactly.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Calls read() until the span is full, the data ends or an error other than EINTR occurs;
// ReadExactly accepts only a full count.
ssize_t ReadUpTo(int fd, std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // Zero means end of data here, because the loop never asks for zero bytes.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool ReadExactly(int fd, std::span<uint8_t> buffer) {
  return ReadUpTo(fd, buffer) == static_cast<ssize_t>(buffer.size());
}
