// SPDX-License-Identifier: MIT
// Where the program looks for its language files: beside itself first (the
// build tree), then in the data folder an install puts beside bin/, then
// nowhere. Laid out as the default install does (<prefix>/bin and
// <prefix>/share/schedutil).
#include "language_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "language_files.h"
#include "shell_test_folder.h"

namespace fs = std::filesystem;

// The last folder is replaced by share/schedutil: /usr/bin gives /usr, then /usr/share/schedutil.
// A closing slash must not count as a further level, or /usr/bin/ would give
// /usr/bin/share/schedutil. The root is its own parent.
TEST(LanguagePlace, TheInstalledDataFolderIsBesideTheProgramsFolder) {
  const struct {
    const char* programFolder;
    const char* dataFolder;
  } cases[] = {
      {"/usr/bin", "/usr/share/schedutil"},
      {"/tmp/stage/usr/local/bin", "/tmp/stage/usr/local/share/schedutil"},
      {"/usr/bin/", "/usr/share/schedutil"},
      {"/", "/share/schedutil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.programFolder);
    EXPECT_EQ(InstalledDataFolder(c.programFolder), c.dataFolder);
  }
}

TEST(LanguagePlace, BesideFirstThenTheInstalledDataFolderThenNone) {
  // What stands at language/utility under a root: nothing, a real folder, a plain file of that
  // name, or a link to a folder elsewhere.
  enum Make { kNothing, kFolder, kFile, kLinkToFolder };
  const struct {
    const char* name;
    Make beside;
    Make installed;
    LanguagePlace place;
  } cases[] = {
      {"build tree: beside only", kFolder, kNothing, LanguagePlace::kBesideProgram},
      {"installed: data folder only", kNothing, kFolder, LanguagePlace::kInstalledData},
      {"both: beside wins", kFolder, kFolder, LanguagePlace::kBesideProgram},
      {"neither", kNothing, kNothing, LanguagePlace::kNone},
      {"a file beside is no folder", kFile, kFolder, LanguagePlace::kInstalledData},
      {"a file in the data folder is no folder", kNothing, kFile, LanguagePlace::kNone},
      {"a link to a folder counts", kNothing, kLinkToFolder, LanguagePlace::kInstalledData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so nothing made for one row can be found by the next.
    ShellTestFolder folder;
    const std::string program = folder / "prefix/bin";
    const std::string data = folder / "prefix/share/schedutil";
    fs::create_directories(program);
    const auto make = [&](Make what, const std::string& root) {
      const fs::path languages = fs::path(root) / "language/utility";
      switch (what) {
        case kNothing: break;
        case kFolder: fs::create_directories(languages); break;
        case kFile:
          // Write takes a path relative to the test folder, so the absolute path is converted
          // first.
          folder.Write(fs::relative(languages, folder.Path()).string(), "[STRING]\n");
          break;
        case kLinkToFolder:
          fs::create_directories(folder / "elsewhere");
          // Only the parent is made: creating the link fails if its own name already exists.
          fs::create_directories(languages.parent_path());
          fs::create_directory_symlink(folder / "elsewhere", languages);
          break;
      }
    };
    make(c.beside, program);
    make(c.installed, data);

    const LanguageLocation location = LocateLanguageFiles(program);
    EXPECT_EQ(location.place, c.place);
    // With neither folder present the root is still the program's own, so the paths built from it
    // remain well formed.
    const std::string root = c.place == LanguagePlace::kInstalledData ? data : program;
    EXPECT_EQ(location.root, root);
    // The list and the selection both use the folder found.
    EXPECT_EQ(LanguageFolder(program), root + "/language/utility/");
    // Only the path is checked; no Korean.ini was written in either place.
    EXPECT_EQ(LanguageFilePath(program, "Korean"), root + "/language/utility/Korean.ini");
  }
}

// Runs the search and the listing together: usr/bin exists but holds no language folder, so the
// names must come from usr/share/schedutil.
TEST(LanguagePlace, TheInstalledFilesAreListedWhenNoneLieBesideTheProgram) {
  ShellTestFolder folder;
  fs::create_directories(folder / "usr/bin");
  for (const char* file : {"English.ini", "Korean.ini"})
    folder.Write(std::string("usr/share/schedutil/language/utility/") + file, "[STRING]\n");
  std::vector<std::string> names = ListLanguageNames(LanguageFolder(folder / "usr/bin"));
  // Sorted so that the comparison does not depend on the order of the listing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"English", "Korean"}));
}
