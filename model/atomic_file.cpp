// SPDX-License-Identifier: MIT
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// `path` plus a dot and six random letters.
std::string FreshNameBeside(const std::string& path) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6] = {};
  if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
    for (unsigned char& c : noise) c = static_cast<unsigned char>(random());  // O_EXCL still holds
  }
  std::string fresh = path + ".";
  for (const unsigned char c : noise) fresh += kLetters[c % (sizeof kLetters - 1)];
  return fresh;
}

// Creates the new file beside the target. O_EXCL | O_NOFOLLOW: in a folder
// others may write, nothing they planted is opened.
int CreateBeside(const std::string& path, std::string& temporaryPath) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = FreshNameBeside(path);
    const int fd =
        open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  // The file being replaced, not one a link under its name points to.
  struct stat old {};
  const bool keepMode =
      lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == geteuid();
  // Beside the target, so the rename stays within one file system; created
  // with 0666, which the kernel narrows by the umask as for any new file.
  std::string temporaryPath;
  const int fd = CreateBeside(path, temporaryPath);
  if (fd < 0) return Fail(error, "cannot create a file beside " + path, errno);
  auto abandon = [&](const std::string& what, int code) {
    close(fd);
    unlink(temporaryPath.c_str());
    return Fail(error, what, code);
  };
  if (keepMode && fchmod(fd, old.st_mode & 0777) != 0)
    return abandon("cannot set the mode of " + temporaryPath, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temporaryPath, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return abandon("cannot write " + temporaryPath + " to the disk", errno);
  if (close(fd) != 0) {
    const int code = errno;
    unlink(temporaryPath.c_str());
    return Fail(error, "cannot write " + temporaryPath, code);
  }
  if (rename(temporaryPath.c_str(), path.c_str()) != 0) {
    const int code = errno;
    unlink(temporaryPath.c_str());
    return Fail(error, "cannot replace " + path, code);
  }
  // The rename lives in the folder: only a synced folder keeps it through a
  // power cut.
  const std::string folder = FolderOf(path);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0)
    return Fail(error, path + " is written, but its folder cannot be synced to the disk", errno);
  const bool synced = fsync(folderFd) == 0;
  const int code = errno;
  close(folderFd);
  if (!synced)
    return Fail(error, path + " is written, but its folder cannot be synced to the disk", code);
  return true;
}
