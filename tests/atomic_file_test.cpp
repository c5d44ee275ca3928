// SPDX-License-Identifier: MIT
// A settings file is written whole or not at all.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Every change of the umask in this test program passes here. The umask
// belongs to the whole process, so a writer that changes it even for a
// moment changes the mode of files that other threads create meanwhile.
std::atomic<int> umaskChanges{0};
extern "C" mode_t umask(mode_t mask) {
  ++umaskChanges;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    char pattern[] = "/tmp/schedutil-atomic-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path); }
  std::string Read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  size_t Entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(path), {}));
  }
  fs::path path;
};

TEST(AtomicFileTest, WritesANewFileAndReplacesAnOldOne) {
  Folder folder;
  const std::string target = (folder.path / "backup.hex").string();
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(target, "first", &error)) << error;
  EXPECT_EQ(folder.Read("backup.hex"), "first");
  ASSERT_TRUE(WriteFileAtomically(target, "second, longer", &error)) << error;
  EXPECT_EQ(folder.Read("backup.hex"), "second, longer");
  EXPECT_EQ(folder.Entries(), 1u);  // no temporary file left
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

std::string Octal(mode_t mode) {
  char text[16];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

mode_t ModeOf(const std::string& file) {
  struct stat info {};
  return lstat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A new file is made as any new file is, 0666 less the umask; a file of ours
// that is replaced keeps its permission bits, so a private export stays
// private.
TEST(AtomicFileTest, AReplacedFileKeepsItsPermissionBits) {
  const mode_t mask = umask(022);
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    mode_t old;  // 0: no old file
    bool othersFile;
    mode_t expected;
  } cases[] = {
      {"new file", 0, false, 0644},
      {"private file", 0600, false, 0600},
      {"shared with the group", 0660, false, 0660},
      {"set-user-id bit", 04755, false, 0755},
      // Planted in a shared folder, it must not make the export writable by all.
      {"another user's file, writable by all", 0666, true, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersFile && !root) continue;  // only root can give a file to another user
    Folder folder;
    const std::string target = (folder.path / "backup.hex").string();
    if (c.old) {
      std::ofstream(target) << "old";
      ASSERT_EQ(chmod(target.c_str(), c.old), 0);
      if (c.othersFile) {
        ASSERT_EQ(chown(target.c_str(), 1, 1), 0);
      }
    }
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(target, "new", &error)) << error;
    EXPECT_EQ(folder.Read("backup.hex"), "new");
    EXPECT_EQ(Octal(ModeOf(target)), Octal(c.expected));
  }
  umask(mask);
}

TEST(AtomicFileTest, TheUmaskIsNeverChanged) {
  Folder folder;
  const std::string target = (folder.path / "backup.hex").string();
  umaskChanges = 0;
  ASSERT_TRUE(WriteFileAtomically(target, "first"));
  ASSERT_TRUE(WriteFileAtomically(target, "second"));
  EXPECT_EQ(umaskChanges, 0);
}

// A link under the chosen name is replaced by the file itself; the file it
// pointed to keeps its bytes and its mode, and lends the new file neither.
TEST(AtomicFileTest, ALinkUnderTheNameIsReplacedByTheFile) {
  Folder folder;
  const std::string pointed = (folder.path / "elsewhere.hex").string();
  std::ofstream(pointed) << "kept";
  ASSERT_EQ(chmod(pointed.c_str(), 0600), 0);
  const std::string target = (folder.path / "backup.hex").string();
  ASSERT_EQ(symlink(pointed.c_str(), target.c_str()), 0);
  const mode_t mask = umask(022);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(target, "new", &error)) << error;
  umask(mask);
  struct stat info {};
  ASSERT_EQ(lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(folder.Read("backup.hex"), "new");
  EXPECT_EQ(Octal(info.st_mode & 07777), "0644");
  EXPECT_EQ(folder.Read("elsewhere.hex"), "kept");
  EXPECT_EQ(Octal(ModeOf(pointed)), "0600");
}

TEST(AtomicFileTest, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  Folder folder;
  const std::string target = (folder.path / "backup.hex").string();
  ASSERT_TRUE(WriteFileAtomically(target, "kept"));
  // A folder where the file should go cannot be replaced by a file.
  fs::create_directory(folder.path / "taken.hex");
  std::string error;
  EXPECT_FALSE(WriteFileAtomically((folder.path / "taken.hex").string(), "lost", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(folder.path / "taken.hex"));
  EXPECT_EQ(folder.Entries(), 2u);
  EXPECT_EQ(folder.Read("backup.hex"), "kept");
  // A folder that does not exist.
  EXPECT_FALSE(WriteFileAtomically((folder.path / "missing" / "x.hex").string(), "x", &error));
}

}  // namespace
