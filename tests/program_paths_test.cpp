#include "program_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "dialog_units.h"

TEST(ProgramPaths, FoldersAndFilesFollowTheExecutable) {
  const ProgramPaths paths = MakeProgramPaths("/opt/tools/schedutil", "/var/tmp");
  EXPECT_EQ(paths.programName, "schedutil");
  EXPECT_EQ(paths.programFolder, "/opt/tools");
  EXPECT_EQ(paths.dataFolder, "/var/tmp/schedutil/");
  EXPECT_EQ(paths.settingsFile, "/opt/tools/schedutil.ini");

  const ProgramPaths dotted = MakeProgramPaths("/x/SchedUtil.bin", "/data");
  EXPECT_EQ(dotted.programName, "SchedUtil");
  EXPECT_EQ(dotted.dataFolder, "/data/SchedUtil/");
  EXPECT_EQ(MakeProgramPaths("/schedutil", "/d").settingsFile, "/schedutil.ini");
  EXPECT_EQ(MakeProgramPaths("/a/b", "").dataFolder, "");
}

TEST(ProgramPaths, CreateDirectoryPathMakesEveryLevel) {
  char pattern[] = "/tmp/schedutil-paths-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string deep = root + "/data/schedutil//temp/";
  CreateDirectoryPath(deep);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/data/schedutil"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/data/schedutil/temp"));
  // Again: existing levels are passed over.
  CreateDirectoryPath(deep);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/data/schedutil/temp"));
  // Over 255 characters: left alone.
  std::string tooLong = root;
  while (tooLong.size() <= 255) tooLong += "/level";
  CreateDirectoryPath(tooLong);
  EXPECT_FALSE(std::filesystem::exists(root + "/level"));
  std::filesystem::remove_all(root);
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnitsRounded) {
  EXPECT_EQ(MulDiv(540, 6, 4), 810);
  EXPECT_EQ(MulDiv(7, 6, 4), 11);   // 10.5 rounds up
  EXPECT_EQ(MulDiv(-7, 6, 4), -11);
  EXPECT_EQ(MulDiv(5, 13, 8), 8);   // 8.125
  const DialogUnits units(6, 13);
  EXPECT_EQ(units.Rect(6, 34, 528, 350), QRect(9, 55, 792, 569));
  EXPECT_EQ(units.Size(540, 420), QSize(810, 683));
}
