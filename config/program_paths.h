// SPDX-License-Identifier: MIT
// Where the program finds and keeps its files.
//
//   programFolder     the folder of the executable (language files live below it)
//   sharedDataFolder  <machine-wide data folder>/<program name>/: $SCHEDUTIL_DATA_DIR
//                     when set, else /var/tmp, which every user may write and
//                     which survives a reboot. One level that every user of
//                     the machine adds a folder of their own to.
//   dataFolder        sharedDataFolder/<uid>/: this user's own
//   settingsFile      programFolder/<program name>.ini
// The data folders end with a slash.
#pragma once

#include <sys/types.h>

#include <string>

struct ProgramPaths {
  std::string programName;       // the executable's base name without extension
  std::string programFolder;     // no trailing slash
  std::string sharedDataFolder;  // with a trailing slash
  std::string dataFolder;        // with a trailing slash
  std::string settingsFile;
};

inline constexpr const char* kDataDirVariable = "SCHEDUTIL_DATA_DIR";
inline constexpr const char* kDefaultDataDir = "/var/tmp";

// From the running executable, the environment and the effective user.
ProgramPaths ResolveProgramPaths();
// From given parts; the rules of ResolveProgramPaths without the lookups. An
// empty `dataBase` gives empty data folders.
ProgramPaths MakeProgramPaths(const std::string& executable, const std::string& dataBase,
                              uid_t user);

// Creates the data folders for the effective user and returns that user's
// folder (dataFolder of MakeProgramPaths), or "" when it cannot be used.
//  - The levels above `sharedDataFolder` are created as CreateDirectoryPath
//    does.
//  - `sharedDataFolder` is made sticky and writable by everyone (1777, as
//    /tmp) when this call creates it, so that every user can add a folder;
//    one that exists is left as it is. It is never followed when it is a
//    symbolic link.
//  - The user's folder is created 0700 and used only when it is a real
//    directory (not a symbolic link) owned by this user that group and
//    others may not write; its "temp" level is then made inside it.
// Otherwise nothing further is created. Nothing is reported.
std::string PrepareDataFolder(const std::string& sharedDataFolder);

// Creates every folder level of `path`, ignoring levels that exist or cannot
// be made. Paths longer than 255 characters are left alone.
void CreateDirectoryPath(const std::string& path);
