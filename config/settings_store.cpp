// SPDX-License-Identifier: MIT
#include "settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <utility>

#include "file_read.h"
#include "registry_status.h"
#include "shared_folder_file.h"

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

uint32_t StatusOfErrno(int error, uint32_t otherwise) {
  return (error == EACCES || error == EPERM || error == EROFS) ? kRegistryAccessDenied : otherwise;
}

// The store's folder is writable by a whole group: a member could replace the
// store with a link to any file, and the writer may be root. A store that is
// a link is read, never written; the rename that replaces the store replaces
// a name in the folder and never follows one.
bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The store's name in its folder, the folder's own links resolved (those
// are the administrator's: the folder above the store is not shared).
std::string StoreInResolvedFolder(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(FolderOf(path).c_str(), resolved)) return path;
  const std::string folder = resolved;
  return (folder == "/" ? folder : folder + "/") + NameOf(path);
}

// The lock is the store's folder itself. A lock file would have to be
// created, and the folder is writable by a whole group: a name planted there
// could turn that creation, by a writer running as root, onto any path. The
// folder is opened, never created, and is not itself a name in it.
class StoreLock {
 public:
  explicit StoreLock(const std::string& storePath) {
    // Read-only is enough for flock.
    fd_ = open(FolderOf(storePath).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      status_ = StatusOfErrno(errno, kRegistryCannotWrite);
      return;
    }
    status_ = WaitForLock(fd_);
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  uint32_t Status() const { return status_; }
  // The store's folder, open: every step on the store goes through it.
  int FolderFd() const { return fd_; }

 private:
  // Anyone who may read the folder may hold its lock for as long as they
  // like, and the writer runs on the interface thread: try for a short while,
  // then give up and store nothing.
  static uint32_t WaitForLock(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kStoreLockWait;
    while (true) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return kRegistrySuccess;
      if (errno != EWOULDBLOCK && errno != EINTR) return kRegistryCannotWrite;
      if (std::chrono::steady_clock::now() >= deadline) return kRegistryLockViolation;
      std::this_thread::sleep_for(kLockRetryPause);
    }
  }

  static constexpr std::chrono::milliseconds kLockRetryPause{5};

  int fd_ = -1;
  uint32_t status_ = kRegistrySuccess;
};

StoreText StoreTextOf(FileRead read, std::string text, bool truncated) {
  StoreText result{kRegistrySuccess, std::move(text)};
  switch (read) {
    case FileRead::kRead:
      if (truncated) result = {kRegistryBadDatabase, {}};
      break;
    case FileRead::kMissing: result.status = kRegistryFileNotFound; break;
    case FileRead::kDenied:
    case FileRead::kLink: result.status = kRegistryAccessDenied; break;
    case FileRead::kNotRegular:
    case FileRead::kFailed: result.status = kRegistryCannotRead; break;
  }
  return result;
}

// The new store keeps the permission bits of the store read and, for root,
// its owner and group, so the store stays shared as installed. `old` is the
// status of the file read through its own descriptor, never of whatever the
// name points to by now.
uint32_t ReplaceStore(int folderFd, const std::string& name, const std::string& text,
                      const struct stat& old) {
  const bool root = geteuid() == 0;
  const Placed placed =
      PlaceFileAt(folderFd, name, text, old.st_mode & 0777, root ? old.st_uid : kKeepOwner,
                  root ? old.st_gid : kKeepGroup, Placement::kReplace);
  switch (placed.result) {
    case PlaceResult::kPlaced: return kRegistrySuccess;
    case PlaceResult::kFailed: return StatusOfErrno(placed.error, kRegistryCannotWrite);
    case PlaceResult::kNameTaken:
    case PlaceResult::kReplacedMeanwhile: break;
  }
  return kRegistryCannotWrite;
}

}  // namespace

std::string SettingsStorePath() {
  const char* chosen = std::getenv("SCHEDUTIL_SETTINGS");
  return (chosen && *chosen) ? std::string(chosen) : std::string(kDefaultSettingsStorePath);
}

StoreText ReadStore(const std::string& path) {
  std::string text;
  bool truncated = false;
  const FileRead read = ReadFilePrefix(path, kSettingsStoreLimit, text, &truncated);
  return StoreTextOf(read, std::move(text), truncated);
}

uint32_t CheckStoreWritable(const std::string& path) {
  const std::string file = StoreInResolvedFolder(path);
  if (IsLink(file)) return kRegistryAccessDenied;
  const bool writable = faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
                        faccessat(AT_FDCWD, FolderOf(file).c_str(), W_OK, AT_EACCESS) == 0;
  return writable ? kRegistrySuccess : kRegistryAccessDenied;
}

uint32_t UpdateStore(const std::string& path,
                     const std::function<uint32_t(SettingsDocument&)>& change) {
  const std::string file = StoreInResolvedFolder(path);
  const StoreLock lock(file);
  if (lock.Status() != kRegistrySuccess) return lock.Status();
  // Read again under the lock, since another program may have written since;
  // and through the folder, so that a store swapped for a link at any moment
  // is refused, never read or copied.
  std::string text;
  bool truncated = false;
  struct stat old {};
  const FileRead read =
      ReadFileAt(lock.FolderFd(), NameOf(file), false, kSettingsStoreLimit, text, &truncated, &old);
  const StoreText current = StoreTextOf(read, std::move(text), truncated);
  if (current.status != kRegistrySuccess) return current.status;
  SettingsDocument document(current.text);
  if (const uint32_t status = change(document); status != kRegistrySuccess) return status;
  return ReplaceStore(lock.FolderFd(), NameOf(file), document.Text(), old);
}

void SyncStore(const std::string& path) {
  const int fd =
      open(FolderOf(StoreInResolvedFolder(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}
