// SPDX-License-Identifier: MIT
#include "file_read.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

// Reads a regular file up to a limit through a single descriptor, which is opened, checked, read
// and closed in ReadFileAt; this form only supplies the current folder and follows links. Errors
// from opening are sorted into the FileRead values, and `bytes` is empty after any result other
// than kRead.
FileRead ReadFilePrefix(const std::string& path, size_t limit, std::string& bytes,
                        bool* truncated) {
  return ReadFileAt(AT_FDCWD, path, true, limit, bytes, truncated);
}

FileRead ReadFileAt(int folderFd, const std::string& name, bool followLink, size_t limit,
                    std::string& bytes, bool* truncated, struct stat* info) {
  bytes.clear();
  if (truncated) *truncated = false;
  // O_NONBLOCK: opening a FIFO someone left under a language name must not
  // hang the interface thread; the type check below then refuses it.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
  const int fd = openat(folderFd, name.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::kMissing;
    if (errno == EACCES || errno == EPERM) return FileRead::kDenied;
    // Only a refused link counts as kLink; when links are followed, ELOOP means a chain that does
    // not resolve and ends as kFailed.
    if (errno == ELOOP && !followLink) return FileRead::kLink;
    return FileRead::kFailed;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return FileRead::kNotRegular;
  }
  if (info) *info = status;
  // The size only sets how much to reserve. The loop reads until end of file or the limit, so a
  // file that grows or shrinks meanwhile is still read properly.
  const size_t wanted =
      static_cast<size_t>(status.st_size) < limit ? static_cast<size_t>(status.st_size) : limit;
  bytes.reserve(wanted);
  char chunk[65536];
  FileRead result = FileRead::kRead;
  while (bytes.size() < limit) {
    const size_t room = limit - bytes.size() < sizeof chunk ? limit - bytes.size() : sizeof chunk;
    const ssize_t n = read(fd, chunk, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = FileRead::kFailed;
      break;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  // Exactly `limit` bytes may be the whole file or only its start, so one more byte is tried: with
  // a limit of 10, a 10-byte file gives false and an 11-byte file true.
  if (result == FileRead::kRead && truncated && bytes.size() == limit) {
    char probe;
    ssize_t n;
    do n = read(fd, &probe, 1);
    while (n < 0 && errno == EINTR);
    *truncated = n > 0;
  }
  close(fd);
  if (result != FileRead::kRead) bytes.clear();
  return result;
}
