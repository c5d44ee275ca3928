// SPDX-License-Identifier: MIT
// Where the language files are found. A program run from the build tree (or
// unpacked anywhere with its files) has them beside itself; an installed
// program has them in its data folder, which the install puts at a fixed
// place relative to the executable (<prefix>/bin/ and
// <prefix>/share/schedutil/), so a DESTDIR or prefix install finds them too.
#pragma once

#include <string>

enum class LanguagePlace {
  kBesideProgram,  // programFolder/language/utility/
  kInstalledData,  // InstalledDataFolder(programFolder)/language/utility/
  kNone,           // neither folder exists
};

struct LanguageLocation {
  LanguagePlace place;
  // The folder that holds "language/utility/", without a trailing slash;
  // programFolder when there is none, so the lookups find nothing there.
  std::string root;
};

// The data folder an install puts beside the program's folder
// (programFolder/../share/schedutil, written without the "..").
std::string InstalledDataFolder(const std::string& programFolder);

// Beside the program first, then the installed data folder, then none. Each
// is taken only when its "language/utility" is a directory (or a link to
// one); the files inside are not looked at.
LanguageLocation LocateLanguageFiles(const std::string& programFolder);
