// SPDX-License-Identifier: MIT
// What tells one state of a file on disk from another without reading it:
// which file (device and inode), its size, and when its contents and its
// inode last changed. Rewriting a file in place, or replacing it under the
// same name, changes its stamp.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& info);
// The stamp of the file `path` names now (following links, as opening it
// would); nothing when it cannot be looked at.
std::optional<FileStamp> StampAt(const char* path);
