// Reading a whole small file that may come from anyone: a language file or
// the machine-wide settings store.
#pragma once

#include <cstddef>
#include <string>

enum class FileRead {
  kRead,          // `bytes` holds the file (or its first `limit` bytes)
  kMissing,       // no such file
  kDenied,        // exists, but this user may not read it
  kNotRegular,    // a directory, a FIFO, a device: never read, so nothing blocks
  kFailed,        // any other error
};

// Reads at most `limit` bytes; `truncated` tells whether more were there.
FileRead ReadFilePrefix(const std::string& path, size_t limit, std::string& bytes,
                        bool* truncated = nullptr);
