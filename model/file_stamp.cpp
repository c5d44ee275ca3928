// SPDX-License-Identifier: MIT
#include "file_stamp.h"

// Makes no system call, so LoadFile can stamp the descriptor it has open rather than whatever the
// path names later.
FileStamp StampOf(const struct stat& info) {
  return FileStamp{static_cast<uint64_t>(info.st_dev),
                   static_cast<uint64_t>(info.st_ino),
                   static_cast<int64_t>(info.st_size),
                   info.st_mtim.tv_sec,
                   info.st_mtim.tv_nsec,
                   info.st_ctim.tv_sec,
                   info.st_ctim.tv_nsec};
}

std::optional<FileStamp> StampAt(const char* path) {
  struct stat info {};
  // The null test comes first, so stat never sees one.
  if (path == nullptr || ::stat(path, &info) != 0) return std::nullopt;
  return StampOf(info);
}
