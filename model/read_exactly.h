// SPDX-License-Identifier: MIT
// Reading a known number of bytes from a file descriptor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

// Fills `buffer` from `fd`, reading again after a partial read or EINTR,
// until it is full or the data ends. Returns the bytes read, or -1 when a
// read fails (errno says why).
ssize_t ReadUpTo(int fd, std::span<uint8_t> buffer);

// Fills `buffer` from `fd`, reading again after a partial read or EINTR.
// Returns false when a read fails or the data ends before the buffer is full
// (a file that shrank after its size was taken, or one whose size is not what
// it holds); the buffer's contents are then unspecified.
bool ReadExactly(int fd, std::span<uint8_t> buffer);
