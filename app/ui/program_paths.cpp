#include "program_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr size_t kMaxPathLength = 255;

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

ProgramPaths MakeProgramPaths(const std::string& executable, const std::string& dataBase) {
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
  if (!dataBase.empty()) paths.dataFolder.append(dataBase).append("/").append(paths.programName).append("/");
  if (paths.programFolder != "/") paths.settingsFile = paths.programFolder;
  paths.settingsFile.append("/").append(paths.programName).append(".ini");
  return paths;
}

ProgramPaths ResolveProgramPaths() {
  const char* base = std::getenv(kDataDirVariable);
  return MakeProgramPaths(ExecutablePath(), (base && *base) ? base : kDefaultDataDir);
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
