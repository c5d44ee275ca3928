// A settings file is written whole or not at all.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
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
