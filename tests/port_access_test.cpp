// Why a port would not open, as a Linux user needs to hear it: the device's
// group and the fix for a permission problem, the program that holds a busy
// port. Real devices (pseudo-terminals), real processes, and the program run
// as an unprivileged user.
#include "port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "lock_holder.h"
#include "loop_thread.h"
#include "run_program.h"
#include "serial_device.h"

namespace {

// A pseudo-terminal pair; the slave's path stands for a serial device.
struct Pty {
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(PortAccess, APermissionProblemNamesTheGroupTheModeAndTheFix) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  struct stat info {};
  ASSERT_EQ(stat(pty.path.c_str(), &info), 0);
  const group* owner = getgrgid(info.st_gid);
  ASSERT_NE(owner, nullptr);
  const std::string text = DescribeOpenFailure(pty.path, EACCES);
  EXPECT_TRUE(text.starts_with(pty.path + ": Permission denied")) << text;
  EXPECT_TRUE(Contains(text, std::string("group ") + owner->gr_name)) << text;
  EXPECT_TRUE(Contains(text, std::string("add this user to group ") + owner->gr_name)) << text;
  EXPECT_TRUE(Contains(text, "log in again")) << text;
  EXPECT_TRUE(Contains(text, "(c")) << text;  // the mode, as ls shows it
  // Any other error is the system's words alone.
  EXPECT_EQ(DescribeOpenFailure(pty.path, ENOENT), pty.path + ": No such file or directory");
  // A port-directory entry names the device it leads to.
  TempPortDir dir;
  const std::string entry = dir.path() + "/COM5";
  ASSERT_EQ(symlink(pty.path.c_str(), entry.c_str()), 0);
  EXPECT_TRUE(DescribeOpenFailure(entry, EACCES).starts_with(entry + " -> " + pty.path + ": Permission denied"))
      << DescribeOpenFailure(entry, EACCES);
}

TEST(PortAccess, ABusyPortNamesTheProgramsThatHoldIt) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  LockHolder holder(pty.path);
  // Until the child holds the lock, the open still succeeds.
  SerialDevice device;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (device.Open(pty.path) && std::chrono::steady_clock::now() < until) {
    device.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(device.IsOpen()) << "the holder never took the lock";
  EXPECT_TRUE(Contains(device.error(), "held by ")) << device.error();
  EXPECT_TRUE(Contains(device.error(), "flock (pid " + std::to_string(holder.pid) + ")"))
      << device.error();
  EXPECT_TRUE(Contains(device.error(), "sleep (pid ")) << device.error();

  const auto names = ProgramsHolding(pty.path);
  EXPECT_EQ(names.size(), 2u);
  // This process has the pair open too, and is never named.
  for (const std::string& name : names)
    EXPECT_FALSE(Contains(name, "(pid " + std::to_string(getpid()) + ")")) << name;
}

// The program run as a user outside the device's group: its standard error
// says which group to join.
TEST(PortAccess, AnUnprivilegedUserIsToldWhichGroupToJoin) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the device to another group and drop to nobody";
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr) << "Debian has a group dialout";
  ASSERT_EQ(chown(pty.path.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
  TempPortDir ports;
  std::filesystem::permissions(ports.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  std::filesystem::create_symlink(pty.path, ports.path() + "/COM5");

  const ProgramOutcome outcome =
      RunProgram("/usr/bin/setpriv",
                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups", SCHEDUTIL_EXE, "port=5",
                  "export=/tmp/schedutil-never-written.hex"},
                 {"SCHEDUTIL_PORT_DIR=" + ports.path()});
  EXPECT_EQ(outcome.status, 3) << outcome.errors;  // the port did not open
  EXPECT_TRUE(Contains(outcome.errors, "COM5 did not open")) << outcome.errors;
  EXPECT_TRUE(Contains(outcome.errors, "Permission denied (crw-rw----, group dialout)"))
      << outcome.errors;
  EXPECT_TRUE(Contains(outcome.errors, "sudo adduser nobody dialout) and log in again"))
      << outcome.errors;
}
