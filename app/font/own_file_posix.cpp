#include "own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsOwnSingleRegularFile(const struct stat& info) {
  // A second hard link would mean the same bytes live under another name,
  // possibly one that something else relies on.
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool WriteOwnFile(const std::string& path, const char* data, size_t size) {
  // No O_TRUNC: the file is checked through the descriptor before anything in
  // it changes. O_NOFOLLOW only guards the last path element, which is the one
  // another user could plant in a shared folder.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat info {};
  bool written = ::fstat(fd, &info) == 0 && IsOwnSingleRegularFile(info) &&
                 ::ftruncate(fd, 0) == 0 && WriteAll(fd, data, size);
  if (::close(fd) != 0) written = false;
  return written;
}

bool RemoveOwnFile(const std::string& path) {
  // In a sticky shared folder nobody else can swap our file's name between
  // the check and the unlink; elsewhere only we can write the folder.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return ::unlink(path.c_str()) == 0;
}
