// SPDX-License-Identifier: MIT
// Reading a whole small file that may come from anyone: a language file or
// the machine-wide settings store.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

enum class FileRead {
  kRead,        // `bytes` holds the file (or its first `limit` bytes)
  kMissing,     // no such file
  kDenied,      // exists, but this user may not read it
  kLink,        // a symbolic link, where the caller asked not to follow one
  kNotRegular,  // a directory, a FIFO, a device: never read, so nothing blocks
  kFailed,      // any other error
};

// Reads at most `limit` bytes; `truncated` tells whether more were there.
FileRead ReadFilePrefix(const std::string& path, size_t limit, std::string& bytes,
                        bool* truncated = nullptr);

// The same for `name` in the folder open as `folderFd` (or AT_FDCWD). With
// `followLink` false a link under that name is never opened (kLink), so what
// is read is the file the folder holds, checked on the one descriptor that
// reads it; `info` receives that file's status.
FileRead ReadFileAt(int folderFd, const std::string& name, bool followLink, size_t limit,
                    std::string& bytes, bool* truncated = nullptr, struct stat* info = nullptr);
