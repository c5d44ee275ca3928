#include "port_access.h"

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string GroupName(gid_t gid) {
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

std::string UserName() {
  if (const passwd* p = getpwuid(geteuid())) return p->pw_name;
  return "$USER";
}

// "crw-rw----" for a character device of mode 0660.
std::string ModeText(const struct stat& info) {
  std::string text = S_ISCHR(info.st_mode) ? "c" : "-";
  const char letters[] = "rwx";
  for (int shift = 8; shift >= 0; --shift)
    text += (info.st_mode & (1u << shift)) ? letters[(8 - shift) % 3] : '-';
  return text;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string ProcessName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "?" : name;
}

bool HoldsOpen(const std::string& pid, const std::string& device) {
  const std::string fdFolder = "/proc/" + pid + "/fd";
  DIR* fds = opendir(fdFolder.c_str());
  if (!fds) return false;  // not ours to look into, or gone
  bool holds = false;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[PATH_MAX];
    const std::string link = fdFolder + "/" + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (device == target) {
      holds = true;
      break;
    }
  }
  closedir(fds);
  return holds;
}

}  // namespace

std::vector<std::string> ProgramsHolding(const std::string& path) {
  const std::string device = RealPath(path);
  const std::string self = std::to_string(getpid());
  std::vector<std::string> holders;
  DIR* proc = opendir("/proc");
  if (!proc) return holders;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
      continue;
    if (HoldsOpen(pid, device)) holders.push_back(ProcessName(pid) + " (pid " + pid + ")");
  }
  closedir(proc);
  return holders;
}

bool IsAccessProblem(int err) {
  return err == EACCES || err == EPERM || err == EBUSY || err == EWOULDBLOCK;
}

std::string DescribeOpenFailure(const std::string& path, int err) {
  // A port-directory entry is a link; the user must learn which device it is.
  const std::string device = RealPath(path);
  std::string text = path + (device != path ? " -> " + device : std::string()) + ": " + std::strerror(err);
  struct stat info {};
  if ((err == EACCES || err == EPERM) && stat(RealPath(path).c_str(), &info) == 0) {
    const std::string group = GroupName(info.st_gid);
    text += " (" + ModeText(info) + ", group " + group + "); add this user to group " + group +
            " (sudo adduser " + UserName() + " " + group + ") and log in again";
  } else if (err == EBUSY || err == EWOULDBLOCK) {
    const std::vector<std::string> holders = ProgramsHolding(path);
    text += holders.empty() ? "; another program holds it" : "; held by ";
    for (size_t i = 0; i < holders.size(); ++i) text += (i ? ", " : "") + holders[i];
  }
  return text;
}
