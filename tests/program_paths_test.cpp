// SPDX-License-Identifier: MIT
#include "program_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "dialog_units.h"

TEST(ProgramPaths, FoldersAndFilesFollowTheExecutable) {
  const ProgramPaths paths = MakeProgramPaths("/opt/tools/schedutil", "/var/tmp", 1000);
  EXPECT_EQ(paths.programName, "schedutil");
  EXPECT_EQ(paths.programFolder, "/opt/tools");
  EXPECT_EQ(paths.sharedDataFolder, "/var/tmp/schedutil/");
  // The user id is the last level, so users sharing a base get separate folders. Data folders end
  // in a slash; programFolder does not.
  EXPECT_EQ(paths.dataFolder, "/var/tmp/schedutil/1000/");
  EXPECT_EQ(paths.settingsFile, "/opt/tools/schedutil.ini");

  // The name loses its extension but keeps its case, and the data folders use the shortened name.
  const ProgramPaths dotted = MakeProgramPaths("/x/SchedUtil.bin", "/data", 0);
  EXPECT_EQ(dotted.programName, "SchedUtil");
  EXPECT_EQ(dotted.dataFolder, "/data/SchedUtil/0/");
  // An executable directly under the root must give one slash before the settings file, not two.
  EXPECT_EQ(MakeProgramPaths("/schedutil", "/d", 5).settingsFile, "/schedutil.ini");
  // Without a base both data folders stay empty, instead of becoming "/b/" at the root of the file
  // system.
  const ProgramPaths noBase = MakeProgramPaths("/a/b", "", 1000);
  EXPECT_EQ(noBase.sharedDataFolder, "");
  EXPECT_EQ(noBase.dataFolder, "");
}

namespace {

// A scratch folder: "base" plays the machine-wide data folder, "elsewhere"
// a folder that a planted link points at.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/schedutil-paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // mkdtemp makes the folder 0700; the second user of the forked child must be able to pass
    // through it.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    // Under 022 a mkdir asking for 01777 gives 01755, so the 01777 expected of a new shared level
    // needs more than the mkdir. The umask belongs to the whole process, hence the saved value.
    savedUmask = umask(022);  // the usual one, which a plain mkdir would apply
  }
  void TearDown() override {
    umask(savedUmask);
    std::filesystem::remove_all(root);
  }
  std::string Shared() const { return root + "/base/schedutil/"; }
  // No trailing slash, unlike Shared(): the cases create a link or a plain file under this very
  // name.
  std::string Own() const { return Shared() + std::to_string(geteuid()); }

  // Every entry below the scratch folder: "/" ends a folder, "@" a link.
  std::set<std::string> Entries() const {
    std::set<std::string> entries;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
      const auto relative = std::filesystem::relative(item.path(), root).string();
      // The link test comes first because is_directory follows links and would mark a link to a
      // folder "/". The iterator does not descend into linked folders, so their contents appear
      // only under their real path.
      entries.insert(relative + (item.is_symlink() ? "@" : item.is_directory() ? "/" : ""));
    }
    return entries;
  }
  static mode_t ModeOf(const std::string& path) {
    // lstat reports a link itself, not its target; on Linux that mode is 0777, as the linked
    // shared level expects. The mask keeps the sticky bit along with the permissions.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  std::string root;
  mode_t savedUmask = 0;
};

}  // namespace

TEST_F(DataFolderTest, OnlyAPrivateFolderOfThisUserIsUsed) {
  const std::string own = std::to_string(geteuid());
  const struct {
    const char* name;
    std::function<void()> plant;
    bool usable;
    std::set<std::string> added;  // entries the call creates
    // An existing shared level keeps the mode it had: 0755 stays 0755, and only a newly made one
    // gets 01777.
    mode_t sharedMode;
  } cases[] = {
      {"nothing there yet",
       [] {},
       true,
       {"base/", "base/schedutil/", "base/schedutil/" + own + "/",
        "base/schedutil/" + own + "/temp/"},
       01777},
      {"shared level left by an earlier run",
       [this] {
         std::filesystem::create_directories(Shared());
         chmod(Shared().c_str(), 0755);
       },
       true,
       {"base/schedutil/" + own + "/", "base/schedutil/" + own + "/temp/"},
       0755},
      {"shared level is a symbolic link",
       [this] {
         std::filesystem::create_directories(root + "/base");
         std::filesystem::create_directory(root + "/elsewhere");
         std::filesystem::create_directory_symlink(root + "/elsewhere", root + "/base/schedutil");
       },
       false,
       {},
       0777},
      {"own folder is a symbolic link to a folder of ours",
       [this] {
         std::filesystem::create_directories(Shared());
         chmod(Shared().c_str(), 01777);
         std::filesystem::create_directory(root + "/elsewhere");
         // Owner and mode are exactly what an own folder needs, so the link alone can be the
         // reason for the refusal.
         chmod((root + "/elsewhere").c_str(), 0700);
         std::filesystem::create_directory_symlink(root + "/elsewhere", Own());
       },
       false,
       {},
       01777},
      {"own folder writable by its group",
       [this] {
         std::filesystem::create_directories(Own());
         chmod(Shared().c_str(), 01777);
         // A real folder of this user, wrong only in its group bits.
         chmod(Own().c_str(), 0770);
       },
       false,
       {},
       01777},
      {"a file where the own folder should be",
       [this] {
         std::filesystem::create_directories(Shared());
         chmod(Shared().c_str(), 01777);
         std::ofstream(Own()) << "x";
       },
       false,
       {},
       01777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root + "/base");
    std::filesystem::remove_all(root + "/elsewhere");
    c.plant();
    // Taken after planting, so the difference holds only what the call made. In a refused case it
    // must be empty; a temp folder made through a link would show up below "elsewhere".
    const std::set<std::string> before = Entries();

    const std::string folder = PrepareDataFolder(Shared());

    EXPECT_EQ(folder, c.usable ? Own() + "/" : "");
    std::set<std::string> added;
    for (const std::string& entry : Entries())
      if (!before.count(entry)) added.insert(entry);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(ModeOf(root + "/base/schedutil"), c.sharedMode);
    if (c.usable) {
      EXPECT_EQ(ModeOf(Own()), 0700u);
      EXPECT_EQ(ModeOf(Own() + "/temp"), 0700u);
    }
  }
}

// Root can be another user in a forked child; an ordinary user cannot.
TEST_F(DataFolderTest, EveryUserGetsAFolderAndTrustsNoOtherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user";
  constexpr uid_t kNobody = 65534;
  const auto asNobody = [this](const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child == 0) {
      // The group goes first: once the user id is given up, the process may no longer change its
      // group.
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
      // The result travels as the exit status, since the child's memory is its own. _exit skips
      // the test framework's cleanup, which belongs to the parent.
      _exit(work() ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };

  // Root runs first and makes the shared level; then another user.
  ASSERT_EQ(PrepareDataFolder(Shared()), Shared() + "0/");
  // Works only because root left the shared level writable for everyone.
  EXPECT_TRUE(asNobody([this] { return PrepareDataFolder(Shared()) == Shared() + "65534/"; }));
  struct stat info {};
  ASSERT_EQ(stat((Shared() + "65534").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::is_directory(Shared() + "65534/temp"));

  // Another user plants a folder under root's name before root's first run.
  std::filesystem::remove_all(Shared() + "0");
  // The planted folder has the right name and the right mode, 0700; only its owner is wrong. Root
  // could write there regardless, so the refusal below must come from comparing owners.
  EXPECT_TRUE(asNobody([this] { return mkdir((Shared() + "0").c_str(), 0700) == 0; }));
  EXPECT_EQ(PrepareDataFolder(Shared()), "");
  EXPECT_FALSE(std::filesystem::exists(Shared() + "0/temp"));
}

TEST(ProgramPaths, CreateDirectoryPathMakesEveryLevel) {
  char pattern[] = "/tmp/schedutil-paths-XXXXXX";
  const std::string root = mkdtemp(pattern);
  // The doubled and the trailing slash yield empty levels, which must not stop the walk.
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
  // The scratch path has 27 characters and each level adds 6, so the loop ends at 261. Not even
  // the first level may appear, so the length has to be checked before anything is made.
  CreateDirectoryPath(tooLong);
  EXPECT_FALSE(std::filesystem::exists(root + "/level"));
  std::filesystem::remove_all(root);
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnitsRounded) {
  EXPECT_EQ(MulDiv(540, 6, 4), 810);
  EXPECT_EQ(MulDiv(7, 6, 4), 11);  // 10.5 rounds up
  // Halves round away from zero: -10.5 gives -11, not -10.
  EXPECT_EQ(MulDiv(-7, 6, 4), -11);
  EXPECT_EQ(MulDiv(5, 13, 8), 8);  // 8.125
  const DialogUnits units(6, 13);
  // Horizontal values scale by 6/4 and vertical ones by 13/8: 34 gives 55.25, so 55, and 350 gives
  // 568.75, so 569.
  EXPECT_EQ(units.Rect(6, 34, 528, 350), QRect(9, 55, 792, 569));
  EXPECT_EQ(units.Size(540, 420), QSize(810, 683));
}
