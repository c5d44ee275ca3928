// Where the program finds and keeps its files.
//
//   programFolder  the folder of the executable (language files live below it)
//   dataFolder     <machine-wide data folder>/<program name>/, ending with a
//                  slash: $SCHEDUTIL_DATA_DIR when set, else /var/tmp, which
//                  every user may write and which survives a reboot
//   settingsFile   programFolder/<program name>.ini
#pragma once

#include <string>

struct ProgramPaths {
  std::string programName;    // the executable's base name without extension
  std::string programFolder;  // no trailing slash
  std::string dataFolder;     // with a trailing slash
  std::string settingsFile;
};

inline constexpr const char* kDataDirVariable = "SCHEDUTIL_DATA_DIR";
inline constexpr const char* kDefaultDataDir = "/var/tmp";

// From the running executable and the environment.
ProgramPaths ResolveProgramPaths();
// From given parts; the rules of ResolveProgramPaths without the lookups.
ProgramPaths MakeProgramPaths(const std::string& executable, const std::string& dataBase);

// Creates every folder level of `path`, ignoring levels that exist or cannot
// be made. Paths longer than 255 characters are left alone.
void CreateDirectoryPath(const std::string& path);
