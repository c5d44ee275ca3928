#include "settings_file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_read.h"
#include "registry_status.h"

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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
  return (folder == "/" ? folder : folder + "/") + path.substr(path.rfind('/') + 1);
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

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

uint32_t ReplaceStore(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return StatusOfErrno(errno, kRegistryCannotWrite);
  // The new file takes the old one's mode (mkostemp makes 0600), and its
  // owner where we may set it, so the store stays shared as installed. Both
  // are best effort: the store's content is right either way.
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    fchmod(fd, old.st_mode & 07777);
    if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
  }
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return StatusOfErrno(error, kRegistryCannotWrite);
  }
  return kRegistrySuccess;
}

}  // namespace

std::string SettingsStorePath() {
  const char* chosen = std::getenv("SCHEDUTIL_SETTINGS");
  return (chosen && *chosen) ? std::string(chosen) : std::string(kDefaultSettingsStorePath);
}

StoreText ReadStore(const std::string& path) {
  StoreText result{kRegistrySuccess, {}};
  bool truncated = false;
  switch (ReadFilePrefix(path, kSettingsStoreLimit, result.text, &truncated)) {
    case FileRead::kRead:
      if (truncated) result = {kRegistryBadDatabase, {}};
      break;
    case FileRead::kMissing: result.status = kRegistryFileNotFound; break;
    case FileRead::kDenied: result.status = kRegistryAccessDenied; break;
    case FileRead::kNotRegular:
    case FileRead::kFailed: result.status = kRegistryCannotRead; break;
  }
  return result;
}

uint32_t CheckStoreWritable(const std::string& path) {
  const std::string file = StoreInResolvedFolder(path);
  if (IsLink(file)) return kRegistryAccessDenied;
  const bool writable = faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
                        faccessat(AT_FDCWD, FolderOf(file).c_str(), W_OK, AT_EACCESS) == 0;
  return writable ? kRegistrySuccess : kRegistryAccessDenied;
}

uint32_t UpdateStore(const std::string& path, const std::function<uint32_t(SettingsDocument&)>& change) {
  const std::string file = StoreInResolvedFolder(path);
  const StoreLock lock(file);
  if (lock.Status() != kRegistrySuccess) return lock.Status();
  if (IsLink(file)) return kRegistryAccessDenied;
  // Read again under the lock: another program may have written since.
  const StoreText current = ReadStore(file);
  if (current.status != kRegistrySuccess) return current.status;
  SettingsDocument document(current.text);
  if (const uint32_t status = change(document); status != kRegistrySuccess) return status;
  return ReplaceStore(file, document.Text());
}

void SyncStore(const std::string& path) {
  const int fd = open(FolderOf(StoreInResolvedFolder(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}
