// SPDX-License-Identifier: MIT
#include "language_place.h"

#include <sys/stat.h>

#include <filesystem>

#include "install_layout.h"

namespace {

// Picks the root folder for the language files by testing two candidates on disk in a fixed order;
// the first that has the subfolder wins. Nothing is cached, so each call looks again.
constexpr const char* kLanguageSubfolder = "/language/utility";

// stat follows links, so a linked folder counts; a stat that fails for whatever reason reads as
// "not there".
bool HasLanguageFolder(const std::string& root) {
  struct stat info {};
  return stat((root + kLanguageSubfolder).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// For example, "/usr/bin" gives "/usr/share/schedutil".
std::string InstalledDataFolder(const std::string& programFolder) {
  // Lexically only: the program folder comes from /proc/self/exe, which has
  // its links resolved already.
  std::string folder =
      (std::filesystem::path(programFolder) / kDataFolderFromProgram).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

LanguageLocation LocateLanguageFiles(const std::string& programFolder) {
  if (HasLanguageFolder(programFolder)) return {LanguagePlace::kBesideProgram, programFolder};
  const std::string installed = InstalledDataFolder(programFolder);
  if (HasLanguageFolder(installed)) return {LanguagePlace::kInstalledData, installed};
  return {LanguagePlace::kNone, programFolder};
}
