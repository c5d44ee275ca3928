// SPDX-License-Identifier: MIT
#include "port_access.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link_timing.h"
#include "port_holders.h"

namespace {

// The reentrant look-ups: the search explains failed opens on a worker
// thread while the window's thread may explain one of its own. A name whose
// entry does not fit the buffer is shown as its number.
constexpr size_t kNameEntryBuffer = 16 * 1024;

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(kNameEntryBuffer);
  group entry;
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->gr_name;
  return std::to_string(gid);
}

std::string UserName() {
  std::vector<char> buffer(kNameEntryBuffer);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return "$USER";
}

// "crw-rw----" for a character device of mode 0660.
std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : "-";
  const char letters[] = "rwx";
  for (int shift = 8; shift >= 0; --shift)
    text += (mode & (1u << shift)) ? letters[(8 - shift) % 3] : '-';
  return text;
}

bool ReadsAndWrites(mode_t mode, mode_t read, mode_t write) {
  return (mode & read) != 0 && (mode & write) != 0;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string HoldersText(const PortHolders& holders, std::chrono::milliseconds budget) {
  if (holders.names.empty()) {
    std::string text = "; another program holds it";
    // Without a walk the caller names it elsewhere; say nothing of time.
    if (holders.unfinished && budget > std::chrono::milliseconds::zero())
      text += "; it could not be named within " + std::to_string(budget.count()) + " ms";
    return text;
  }
  std::string text = "; held by ";
  for (size_t i = 0; i < holders.names.size(); ++i) text += (i ? ", " : "") + holders.names[i];
  return text;
}

}  // namespace

std::optional<DeviceAccess> ReadDeviceAccess(const std::string& device) {
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) return std::nullopt;
  return DeviceAccess{device,      info.st_mode, GroupName(info.st_gid),
                      info.st_uid, geteuid(),    UserName()};
}

std::string AccessAdvice(const DeviceAccess& a) {
  const std::string facts = " (" + ModeText(a.mode) + ", group " + a.groupName + ")";
  // The owner's bits decide for the owner, whatever the group's say.
  if (a.user == a.owner && !ReadsAndWrites(a.mode, S_IRUSR, S_IWUSR))
    return facts +
           "; its mode keeps out even its owner, this user: give the owner read and write " +
           "(chmod u+rw " + a.device + ")";
  // Everyone may by the mode: no group would change that.
  if (ReadsAndWrites(a.mode, S_IROTH, S_IWOTH))
    return facts +
           "; its mode lets everyone read and write it, so an access control list or a security "
           "module keeps this user out";
  if (ReadsAndWrites(a.mode, S_IRGRP, S_IWGRP))
    return facts + "; add this user to group " + a.groupName + " (sudo adduser " + a.userName +
           " " + a.groupName + ") and log in again";
  return facts +
         "; no group may read and write it, so joining one would not help: a udev rule that gives "
         "it "
         "a group that may (for example GROUP=\"dialout\", MODE=\"0660\") lets that group's "
         "members "
         "use it";
}

bool IsAccessProblem(int err) {
  return err == EACCES || err == EPERM || err == EBUSY || err == EWOULDBLOCK;
}

OpenFailure ExplainOpenFailure(const std::string& path, int err,
                               std::chrono::milliseconds holderWalkBudget,
                               const std::atomic<bool>* stop) {
  // A port-directory entry is a link; the user must learn which device it is.
  const std::string device = RealPath(path);
  OpenFailure failure;
  failure.text =
      path + (device != path ? " -> " + device : std::string()) + ": " + std::strerror(err);
  if (err == EACCES || err == EPERM) {
    if (const std::optional<DeviceAccess> access = ReadDeviceAccess(device))
      failure.text += AccessAdvice(*access);
  } else if (err == EBUSY || err == EWOULDBLOCK) {
    const PortHolders holders = FindPortHolders(path, holderWalkBudget, stop);
    failure.text += HoldersText(holders, holderWalkBudget);
    if (holders.unfinished) failure.unnamedHolder = BusyDevice{path, err};
  }
  return failure;
}

std::string DescribeOpenFailure(const std::string& path, int err) {
  return ExplainOpenFailure(path, err, std::chrono::milliseconds(Timing().holderWalkMs)).text;
}
