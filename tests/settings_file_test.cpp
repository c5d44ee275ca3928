// SPDX-License-Identifier: MIT
// Reading a settings file from disk: whatever lies under the name, the read
// ends at once, with the file or with a refusal.
#include "settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr const char* kEndOnly = ":00000001FF\r\n";

struct Folder {
  Folder() {
    char pattern[] = "/tmp/schedutil-import-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return (path / name).string();
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  fs::path path;
};

}  // namespace

TEST(SettingsFileRead, EachKindOfFileEndsAtOnce) {
  Folder folder;
  const std::string regular = folder.Write("settings.hex", kEndOnly);
  ASSERT_EQ(mkfifo((folder / "pipe.hex").c_str(), 0600), 0);
  ASSERT_EQ(symlink(regular.c_str(), (folder / "link.hex").c_str()), 0);
  ASSERT_EQ(symlink((folder / "pipe.hex").c_str(), (folder / "link-to-pipe.hex").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
    SettingsFileError error;
  } cases[] = {
      {"regular file", regular, SettingsFileError::kNone},
      {"link to a regular file", folder / "link.hex", SettingsFileError::kNone},
      {"FIFO", folder / "pipe.hex", SettingsFileError::kUnreadable},
      {"link to a FIFO", folder / "link-to-pipe.hex", SettingsFileError::kUnreadable},
      {"device", "/dev/zero", SettingsFileError::kUnreadable},
      {"folder", folder.path.string(), SettingsFileError::kUnreadable},
      {"missing", folder / "missing.hex", SettingsFileError::kUnreadable},
      {"too large", folder.Write("large.hex", std::string(kSettingsFileLimit + 1, '\n')),
       SettingsFileError::kTooLarge},
      {"no Intel HEX", folder.Write("text.hex", "hello\n"), SettingsFileError::kNotHex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadSettingsFile(c.path).error, c.error);
  }
}

// Someone swaps the file for a FIFO and back while it is read. A check by
// name followed by an open by name would, now and then, open the FIFO and
// wait for a writer that never comes. The reads run in a child, so a hang
// ends in a failure rather than a test that never ends.
TEST(SettingsFileRead, AFileSwappedForAFifoNeverHangsTheRead) {
  constexpr int kReads = 30000;
  Folder folder;
  const std::string path = folder / "settings.hex";
  const std::string regular = folder.Write("regular.hex", kEndOnly);
  const std::string fifo = folder / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(link(regular.c_str(), path.c_str()), 0);

  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      const std::string next = folder / "next";
      for (bool toFifo = true; !done; toFifo = !toFifo) {
        if (link((toFifo ? fifo : regular).c_str(), next.c_str()) == 0)
          rename(next.c_str(), path.c_str());
      }
    });
    int unexpected = 0;
    for (int i = 0; i < kReads; ++i) {
      const SettingsFileError error = ReadSettingsFile(path).error;
      if (error != SettingsFileError::kNone && error != SettingsFileError::kUnreadable)
        ++unexpected;
    }
    done = true;
    swapper.join();
    _exit(unexpected == 0 ? 0 : 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(reader, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    kill(reader, SIGKILL);
    waitpid(reader, &status, 0);
    FAIL() << "a read of a file swapped for a FIFO did not end within 10 s";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a read gave neither the file nor a refusal";
}
