// SPDX-License-Identifier: MIT
#include "program_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr size_t kMaxPathLength = 255;
constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kUserFolderMode = 0700;

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string UserDataFolder(const std::string& sharedDataFolder, uid_t user) {
  if (sharedDataFolder.empty()) return {};
  const char* separator = sharedDataFolder.back() == '/' ? "" : "/";
  return sharedDataFolder + separator + std::to_string(user) + "/";
}

class FolderFd {
 public:
  // `parent` < 0: `path` as it is; else `path` relative to `parent`, with a
  // symbolic link as the last element refused.
  FolderFd(int parent, const std::string& path) {
    fd_ = parent < 0
              ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
              : openat(parent, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  ~FolderFd() {
    if (fd_ >= 0) close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A folder that nobody but `user` can have put there or can change.
bool IsOwnPrivateFolder(int fd, uid_t user) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

ProgramPaths MakeProgramPaths(const std::string& executable, const std::string& dataBase,
                              uid_t user) {
  ProgramPaths paths;
  const size_t slash = executable.find_last_of('/');
  // "/x" has its program in the root folder. (Assigned from std::string:
  // GCC 12 warns falsely (-Wrestrict) on assigning a short literal here.)
  static const std::string kCurrent = ".", kRoot = "/";
  paths.programFolder = slash == std::string::npos ? kCurrent : executable.substr(0, slash);
  if (paths.programFolder.empty()) paths.programFolder = kRoot;
  const std::string file = slash == std::string::npos ? executable : executable.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  paths.programName = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  if (!dataBase.empty())
    paths.sharedDataFolder.append(dataBase).append("/").append(paths.programName).append("/");
  paths.dataFolder = UserDataFolder(paths.sharedDataFolder, user);
  if (paths.programFolder != "/") paths.settingsFile = paths.programFolder;
  paths.settingsFile.append("/").append(paths.programName).append(".ini");
  return paths;
}

ProgramPaths ResolveProgramPaths() {
  const char* base = std::getenv(kDataDirVariable);
  return MakeProgramPaths(ExecutablePath(), (base && *base) ? base : kDefaultDataDir, geteuid());
}

std::string PrepareDataFolder(const std::string& sharedDataFolder) {
  std::string shared = sharedDataFolder;
  while (shared.size() > 1 && shared.back() == '/') shared.pop_back();
  const size_t slash = shared.find_last_of('/');
  if (shared.empty() || slash == std::string::npos || slash + 1 == shared.size()) return {};
  const std::string base = slash == 0 ? "/" : shared.substr(0, slash);
  const std::string sharedName = shared.substr(slash + 1);

  // The levels above are whoever set the environment's choice (or /var/tmp).
  CreateDirectoryPath(base);
  const FolderFd baseFd(-1, base);
  if (!baseFd.IsOpen()) return {};
  // Created private first and opened without following a link, so the mode
  // is widened only on the folder this call made.
  const bool created = mkdirat(baseFd.Get(), sharedName.c_str(), kUserFolderMode) == 0;
  const FolderFd sharedFd(baseFd.Get(), sharedName);
  if (!sharedFd.IsOpen()) return {};
  const uid_t user = geteuid();
  if (created && IsOwnPrivateFolder(sharedFd.Get(), user))
    fchmod(sharedFd.Get(), kSharedFolderMode);

  // Everyone may write the shared level, so a folder under our name there
  // may have been made by someone else, or be a link to somewhere else.
  const std::string userName = std::to_string(user);
  mkdirat(sharedFd.Get(), userName.c_str(), kUserFolderMode);
  const FolderFd userFd(sharedFd.Get(), userName);
  if (!userFd.IsOpen() || !IsOwnPrivateFolder(userFd.Get(), user)) return {};
  mkdirat(userFd.Get(), "temp", kUserFolderMode);
  return UserDataFolder(sharedDataFolder, user);
}

void CreateDirectoryPath(const std::string& path) {
  if (path.empty() || path.size() > kMaxPathLength) return;
  // Each level before a slash, then the whole path; failures are expected
  // for levels that exist already.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
  mkdir(path.c_str(), 0777);
}
