// SPDX-License-Identifier: MIT
// add-settings-key STORE: the file work of scripts/create-settings-key, which
// runs this once it has settled the store's path and whether sudo is needed.
// Creates the store's folder when missing, then, under the writers' lock on
// that folder, creates the store with the language key or adds the key's
// section to a store that lacks it, keeping every other line.
//
// The package runs it as root, and the store's folder is writable by a whole
// group, whose members may plant any name there at any moment. So nothing here
// goes through a name in that folder: the folder is held open, the store is
// opened without following a link and checked on its descriptor, and the new
// store is written through its own descriptor and moved into place
// (shared_folder_file.h). A shell script cannot do that, hence this program.
//
// Exit status 0 when the store has the key, 1 with the reason on standard
// error otherwise, 2 for a wrong command line.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "file_read.h"
#include "language_setting.h"
#include "settings_format.h"
#include "settings_store.h"
#include "shared_folder_file.h"

namespace {

// Members of this group may change the language (sudo adduser NAME users).
constexpr const char* kStoreGroup = "users";
constexpr mode_t kFolderMode = 02775;  // new files inherit the group
constexpr mode_t kNewStoreMode = 0664;
constexpr auto kLockWait = std::chrono::seconds(5);

int Fail(const std::string& why) {
  std::cerr << why << "\n";
  return 1;
}

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// The group the folder and a new store are given, when root makes them.
gid_t SharedGroup() {
  if (geteuid() != 0) return kKeepGroup;
  const group* shared = getgrnam(kStoreGroup);
  return shared ? shared->gr_gid : kKeepGroup;
}

// Opens the store's folder, creating it when missing. Its path has no links
// left in it (the script resolved them), and the folders above it are the
// administrator's, so the path is trusted up to the folder itself.
int OpenFolder(const std::string& folder) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(folder.c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
  // Private until its group and mode are set on the open folder.
  if (mkdir(folder.c_str(), 0700) != 0) return errno == EEXIST ? open(folder.c_str(), flags) : -1;
  fd = open(folder.c_str(), flags);
  if (fd < 0) return -1;
  if (const gid_t group = SharedGroup();
      group != kKeepGroup && fchown(fd, kKeepOwner, group) != 0) {
    close(fd);
    return -1;
  }
  if (fchmod(fd, kFolderMode) != 0) {
    close(fd);
    return -1;
  }
  std::cout << "== created " << folder << std::endl;
  return fd;
}

// The program's writers lock the folder for their whole read-modify-write;
// holding it too keeps a running program's language choice from being lost.
bool LockFolder(int folderFd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Explain(const Placed& placed, const std::string& store, const std::string& folder) {
  switch (placed.result) {
    case PlaceResult::kPlaced: break;
    case PlaceResult::kNameTaken:
      return store + " appeared while this ran; nothing was written, run this again";
    case PlaceResult::kReplacedMeanwhile:
      return "another user replaced the new " + store +
             " as it was put in place; check who else writes " + folder + " and run this again";
    case PlaceResult::kFailed: return SystemError("cannot write " + store, placed.error);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::cerr << "usage: add-settings-key /PATH/TO/STORE (run through create-settings-key)\n";
    return 2;
  }
  const std::filesystem::path storePath(argv[1]);
  const std::string store = storePath.string();
  const std::string folder = storePath.parent_path().string();
  const std::string name = storePath.filename().string();
  const std::string section = std::string("[") + kLanguageKeyPath + "]";

  const int folderFd = OpenFolder(folder);
  if (folderFd < 0) return Fail(SystemError("cannot open the folder " + folder, errno));
  if (!LockFolder(folderFd)) {
    return Fail("another program has held " + folder + " locked for " +
                std::to_string(kLockWait.count()) + "s; nothing changed, try again");
  }

  std::string text;
  bool truncated = false;
  struct stat old {};
  Placed placed{PlaceResult::kPlaced};
  switch (ReadFileAt(folderFd, name, false, kSettingsStoreLimit, text, &truncated, &old)) {
    case FileRead::kMissing:
      placed = PlaceFileAt(folderFd, name, section + "\n", kNewStoreMode, kKeepOwner, SharedGroup(),
                           Placement::kCreateOnly);
      if (placed.result == PlaceResult::kPlaced)
        std::cout << "== created " << store << " with " << section << "\n";
      break;
    case FileRead::kRead: {
      if (truncated) return Fail(store + " is larger than any settings store; nothing changed");
      if (SettingsDocument(text).HasKey(kLanguageKeyPath)) {
        std::cout << "== " << store << " already has " << section << "\n";
        return 0;
      }
      // A last line without its line break would swallow the section.
      if (!text.empty() && text.back() != '\n') text += '\n';
      text += section + "\n";
      // The store's own mode, owner and group, from the file just read.
      const bool root = geteuid() == 0;
      placed = PlaceFileAt(folderFd, name, text, old.st_mode & 0777, root ? old.st_uid : kKeepOwner,
                           root ? old.st_gid : kKeepGroup, Placement::kReplace);
      if (placed.result == PlaceResult::kPlaced)
        std::cout << "== added " << section << " to " << store << "\n";
      break;
    }
    case FileRead::kLink:
      return Fail(store +
                  " is a symbolic link; the store must be a file of its own: remove the link and "
                  "run this again");
    case FileRead::kNotRegular:
      return Fail(store +
                  " is not a regular file; the store must be one: remove it and run this again");
    case FileRead::kDenied: return Fail(SystemError("cannot read " + store, EACCES));
    case FileRead::kFailed: return Fail("cannot read " + store);
  }
  if (placed.result != PlaceResult::kPlaced) return Fail(Explain(placed, store, folder));
  // The rename is in the folder: sync it, so the key survives a power cut.
  fsync(folderFd);
  return 0;
}
