// SPDX-License-Identifier: MIT
#include "shared_folder_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// `name` plus a dot and six random letters, never seen before.
std::string FreshName(const std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6] = {};
  if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
    // Only guessable; O_EXCL still keeps it from opening anything planted.
    for (unsigned char& c : noise) c = static_cast<unsigned char>(random());
  }
  std::string fresh = name + ".";
  for (const unsigned char c : noise) fresh += kLetters[c % (sizeof kLetters - 1)];
  return fresh;
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The new file's name moved to `name`. A hard link, not a rename, for
// kCreateOnly: it fails on any name that exists, at the moment it is made.
int MoveInPlace(int folderFd, const std::string& fresh, const std::string& name, Placement how) {
  if (how == Placement::kReplace)
    return renameat(folderFd, fresh.c_str(), folderFd, name.c_str()) == 0 ? 0 : errno;
  if (linkat(folderFd, fresh.c_str(), folderFd, name.c_str(), 0) != 0) return errno;
  unlinkat(folderFd, fresh.c_str(), 0);
  return 0;
}

}  // namespace

Placed PlaceFileAt(int folderFd, const std::string& name, std::string_view bytes, mode_t mode,
                   uid_t owner, gid_t group, Placement how) {
  std::string fresh;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    fresh = FreshName(name);
    fd =
        openat(folderFd, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return {PlaceResult::kFailed, errno};
  }
  if (fd < 0) return {PlaceResult::kFailed, EEXIST};
  auto abandon = [&](int error) {
    close(fd);
    unlinkat(folderFd, fresh.c_str(), 0);
    return Placed{error == EEXIST && how == Placement::kCreateOnly ? PlaceResult::kNameTaken
                                                                   : PlaceResult::kFailed,
                  error};
  };
  // Owner first: a change of owner may clear mode bits.
  if ((owner != kKeepOwner || group != kKeepGroup) && fchown(fd, owner, group) != 0)
    return abandon(errno);
  if (fchmod(fd, mode & 0777) != 0) return abandon(errno);
  if (!WriteAll(fd, bytes) || fsync(fd) != 0) return abandon(errno);
  if (const int error = MoveInPlace(folderFd, fresh, name, how); error != 0) return abandon(error);

  // Another user may have replaced the fresh name before the move; then the
  // name now holds their file, and the caller must not report success.
  struct stat written {
  }, placed{};
  const bool same = fstat(fd, &written) == 0 &&
                    fstatat(folderFd, name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0 &&
                    written.st_dev == placed.st_dev && written.st_ino == placed.st_ino;
  close(fd);
  return {same ? PlaceResult::kPlaced : PlaceResult::kReplacedMeanwhile, 0};
}
