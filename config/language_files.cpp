// SPDX-License-Identifier: MIT
#include "language_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include "ini_text.h"
#include "lang_texts.h"
#include "language_place.h"
#include "language_setting.h"
#include "utf8.h"

namespace {

// Lists the languages found as files in the language folder and makes one of them current.
// ScanLanguageFolder pairs the listing with the remembered choice but selects nothing;
// SelectLanguageFile sets the path that the text lookups read and stores the name. Listed,
// remembered and selected names all pass through IsSafeLanguageName.
constexpr std::string_view kExtension = ".ini";

// The entry's own type settles most cases; a link or an unreported type needs stat, which follows
// the link. When stat fails, the entry counts as no directory and stays listed.
bool IsDirectory(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  struct stat info {};
  return stat((folder + '/' + entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// The name becomes part of a path: a slash would lead to another folder, and a NUL would end the
// path early in C calls.
bool IsSafeLanguageName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && IsValidUtf8(name);
}

std::string LanguageFolder(const std::string& programFolder) {
  return LocateLanguageFiles(programFolder).root + "/language/utility/";
}

std::string LanguageFilePath(const std::string& programFolder, const std::string& name) {
  return LanguageFolder(programFolder) + name + std::string(kExtension);
}

std::vector<std::string> ListLanguageNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return names;
  // Like the platform's directory search, the listing ends at the first
  // error as at its end.
  while (const dirent* entry = readdir(directory)) {
    const std::string file = entry->d_name;
    // Exactly ".ini": this file system tells cases apart, so "X.INI" could
    // never be opened as the path LanguageFilePath builds for "X".
    if (!file.ends_with(kExtension) || IsDirectory(folder, *entry)) continue;
    // Cuts at the last dot only, so "a.b.ini" gives "a.b"; a file called just ".ini" gives an
    // empty name and is dropped.
    const std::string name = file.substr(0, file.rfind('.'));
    if (IsSafeLanguageName(name)) names.push_back(name);
  }
  closedir(directory);
  return names;
}

std::optional<std::string> FindRememberedLanguage(const std::vector<std::string>& listed,
                                                  const std::string& remembered) {
  if (!IsSafeLanguageName(remembered)) return std::nullopt;
  // Returns the listed spelling, not the remembered one, because the path must match the file's
  // case. Of names differing only in case, the first listed wins.
  for (const std::string& name : listed)
    if (EqualsIgnoringCase(name, remembered)) return name;
  return std::nullopt;
}

LanguageScan ScanLanguageFolder(const std::string& programFolder) {
  const std::string remembered = ReadLanguageSetting();
  LanguageScan scan;
  scan.names = ListLanguageNames(LanguageFolder(programFolder));
  scan.selected = FindRememberedLanguage(scan.names, remembered);
  return scan;
}

void SelectLanguageFile(const std::string& programFolder, const std::string& name) {
  if (!IsSafeLanguageName(name)) {
    // A refused name leaves no current file, and the stored setting keeps its earlier value.
    languageFile.clear();
    return;
  }
  languageFile = LanguageFilePath(programFolder, name);
  WriteLanguageSetting(name);
}
