// SPDX-License-Identifier: MIT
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
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "descriptor_crowd.h"
#include "lock_holder.h"
#include "loop_thread.h"
#include "port_holders.h"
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

// Waits until someone else holds `path`'s lock; false after 5 s.
bool WaitUntilHeld(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) close(fd);
    if (held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A child that calls itself `name`, locks `path` and holds it until the
// object goes.
struct NamedLockTaker {
  NamedLockTaker(const std::string& path, const std::string& name) {
    if (pipe2(control, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_NAME, name.c_str());
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
      close(control[1]);
      char byte;
      while (read(control[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(control[0]);
  }
  ~NamedLockTaker() {
    close(control[1]);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  NamedLockTaker(const NamedLockTaker&) = delete;
  NamedLockTaker& operator=(const NamedLockTaker&) = delete;
  int control[2] = {-1, -1};
  pid_t pid = -1;
};

bool AllPrintable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A walk past whatever else this machine runs, other tests' crowds included.
constexpr std::chrono::milliseconds kAmpleWalk{20000};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(PortAccess, APermissionProblemNamesTheGroupTheModeAndTheFix) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // A new pseudo-terminal's group may only write (0620); a serial device's
  // group reads and writes, and this process owns the pair.
  ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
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
  EXPECT_TRUE(DescribeOpenFailure(entry, EACCES)
                  .starts_with(entry + " -> " + pty.path + ": Permission denied"))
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
  // The message names the lock's taker; its child shares the descriptor but
  // took no lock of its own.
  EXPECT_TRUE(Contains(device.error(), "; held by flock (pid " + std::to_string(holder.pid) + ")"))
      << device.error();

  // The walk finds both.
  const PortHolders walked =
      ProcessesWithOpen(pty.path, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(walked.names.size(), 2u);
  EXPECT_FALSE(walked.unfinished);
  // This process has the pair open too, and is never named.
  for (const std::string& name : walked.names)
    EXPECT_FALSE(Contains(name, "(pid " + std::to_string(getpid()) + ")")) << name;
}

// The program run as a user outside the device's group: its standard error
// says which group to join.
TEST(PortAccess, AnUnprivilegedUserIsToldWhichGroupToJoin) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to hand the device to another group and drop to nobody";
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr) << "Debian has a group dialout";
  ASSERT_EQ(chown(pty.path.c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(pty.path.c_str(), 0660), 0);
  TempPortDir ports;
  std::filesystem::permissions(
      ports.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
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

// As root, on a real device: a group is suggested only when the mode lets
// that group read and write; otherwise the advice is what does help.
TEST(PortAccess, AGroupIsSuggestedOnlyWhenTheModeLetsItReadAndWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the device another owner and mode";
  struct Case {
    mode_t mode;
    const char* group;
    bool joinGroup;
  };
  const Case cases[] = {{0660, "dialout", true},
                        {0600, "root", false},
                        {0640, "dialout", false},
                        {0620, "tty", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " root:" + c.group);
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const group* g = getgrnam(c.group);
    ASSERT_NE(g, nullptr) << "Debian has a group " << c.group;
    ASSERT_EQ(chown(pty.path.c_str(), 0, g->gr_gid), 0);
    ASSERT_EQ(chmod(pty.path.c_str(), c.mode), 0);
    const std::string text = DescribeOpenFailure(pty.path, EACCES);
    EXPECT_EQ(Contains(text, "add this user to group"), c.joinGroup) << text;
    EXPECT_EQ(Contains(text, "udev rule"), !c.joinGroup) << text;
  }
}

// Another process picks its own name: escape sequences in it must not reach
// a terminal, whether the name comes from the lock or from the walk.
TEST(PortAccess, ProcessNamesReachTheMessageWithoutControlCharacters) {
  const struct {
    std::string name;
    const char* shown;
  } names[] = {{"\x1b[2J\x1b]0;x\aev\x9b", "?[2J?]0;x?ev?"}, {"", "?"}};
  for (const auto& n : names) {
    for (const bool takerGone : {false, true}) {
      SCOPED_TRACE(std::string(n.shown) + (takerGone ? ", the keeper of a lock whose taker is gone"
                                                     : ", the lock's taker"));
      Pty pty;
      ASSERT_FALSE(pty.path.empty());
      std::unique_ptr<NamedLockTaker> taker;
      std::unique_ptr<OrphanedLock> orphan;
      pid_t holder = -1;
      if (takerGone) {
        orphan = std::make_unique<OrphanedLock>(pty.path, n.name);
        holder = orphan->keeper;
      } else {
        taker = std::make_unique<NamedLockTaker>(pty.path, n.name);
        holder = taker->pid;
      }
      ASSERT_GT(holder, 0);
      ASSERT_TRUE(WaitUntilHeld(pty.path));
      // Time enough for a walk past whatever else this machine runs.
      const std::string text = ExplainOpenFailure(pty.path, EWOULDBLOCK, kAmpleWalk).text;
      EXPECT_TRUE(AllPrintable(text)) << text;
      EXPECT_TRUE(Contains(
          text, "held by " + std::string(n.shown) + " (pid " + std::to_string(holder) + ")"))
          << text;
    }
  }
}

// The lock's taker comes from /proc/locks, not from a walk over every
// process's descriptors, so a machine full of them does not slow the message.
TEST(PortAccess, TheLocksTakerIsNamedAtOnceHoweverManyDescriptorsAreOpen) {
  DescriptorCrowd crowd(20, 10000);
  ASSERT_TRUE(crowd.Ready());
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  LockHolder holder(pty.path);
  ASSERT_TRUE(WaitUntilHeld(pty.path));
  const auto start = std::chrono::steady_clock::now();
  const std::string text = DescribeOpenFailure(pty.path, EWOULDBLOCK);
  // It needs milliseconds; a walk over the crowd took seconds.
  EXPECT_LT(SecondsSince(start), 1.0) << text;
  EXPECT_TRUE(Contains(text, "held by flock (pid " + std::to_string(holder.pid) + ")")) << text;
}

// When the lock names no live process, the walk over descriptors finds who
// still holds the device...
TEST(PortAccess, ALockWhoseTakerIsGoneIsTracedToTheProcessStillHoldingIt) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  OrphanedLock orphan(pty.path, "keeper");
  ASSERT_GT(orphan.keeper, 0);
  ASSERT_TRUE(WaitUntilHeld(pty.path));
  const OpenFailure failure = ExplainOpenFailure(pty.path, EWOULDBLOCK, kAmpleWalk);
  const std::string& text = failure.text;
  EXPECT_TRUE(Contains(text, "held by keeper (pid " + std::to_string(orphan.keeper) + ")")) << text;
  EXPECT_FALSE(failure.unnamedHolder);
  EXPECT_FALSE(Contains(text, "(pid " + std::to_string(orphan.taker) + ")")) << text;
}

// ...within its time budget, and says so when that runs out.
TEST(PortAccess, AWalkThatRunsOutOfTimeSaysTheHolderCouldNotBeNamed) {
  // The crowd first: the walk goes by process number and meets it before the keeper.
  DescriptorCrowd crowd(20, 10000);
  ASSERT_TRUE(crowd.Ready());
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  OrphanedLock orphan(pty.path, "keeper");
  ASSERT_TRUE(WaitUntilHeld(pty.path));
  const auto start = std::chrono::steady_clock::now();
  const std::string text = DescribeOpenFailure(pty.path, EWOULDBLOCK);
  // 200 ms of walking; 2 s only catch a walk without a limit.
  EXPECT_LT(SecondsSince(start), 2.0) << text;
  EXPECT_TRUE(Contains(text, "another program holds it; it could not be named within 200 ms"))
      << text;
  // Without a walk the caller learns that one might still name the holder.
  const OpenFailure unwalked =
      ExplainOpenFailure(pty.path, EWOULDBLOCK, std::chrono::milliseconds(0));
  EXPECT_TRUE(unwalked.text.ends_with("; another program holds it")) << unwalked.text;
  ASSERT_TRUE(unwalked.unnamedHolder);
  EXPECT_EQ(unwalked.unnamedHolder->path, pty.path);
  EXPECT_EQ(unwalked.unnamedHolder->err, EWOULDBLOCK);
}

TEST(PortAccess, TheAdviceFollowsTheModeOwnerAndGroup) {
  constexpr uid_t kAnn = 1000;
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    const char* group;
    const char* advice;
  };
  const char* const kUdev =
      "; no group may read and write it, so joining one would not help: a udev rule that gives it "
      "a group "
      "that may (for example GROUP=\"dialout\", MODE=\"0660\") lets that group's members use it";
  const std::string join =
      "; add this user to group dialout (sudo adduser ann dialout) and log in again";
  const Case cases[] = {
      {"the group reads and writes", S_IFCHR | 0660, 0, "dialout", nullptr},
      {"root's alone", S_IFCHR | 0600, 0, "root", kUdev},
      {"the group only reads", S_IFCHR | 0640, 0, "dialout", kUdev},
      {"the group only writes", S_IFCHR | 0620, 0, "tty", kUdev},
      {"nobody", S_IFCHR | 0000, 0, "dialout", kUdev},
      {"everyone", S_IFCHR | 0666, 0, "root",
       "; its mode lets everyone read and write it, so an access control list or a security module "
       "keeps "
       "this user out"},
      {"this user's, but not for the owner", S_IFCHR | 0060, kAnn, "dialout",
       "; its mode keeps out even its owner, this user: give the owner read and write (chmod u+rw "
       "/dev/ttyS4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string advice = AccessAdvice({"/dev/ttyS4", c.mode, c.group, c.owner, kAnn, "ann"});
    EXPECT_TRUE(advice.starts_with(" (c")) << advice;
    EXPECT_TRUE(Contains(advice, std::string(", group ") + c.group + ");")) << advice;
    EXPECT_TRUE(advice.ends_with(c.advice ? std::string(c.advice) : join)) << advice;
  }
  EXPECT_EQ(AccessAdvice({"/dev/ttyS4", S_IFCHR | 0660, "dialout", 0, kAnn, "ann"}),
            " (crw-rw----, group dialout)" + join);
}

TEST(PortAccess, ProcessNamesComeBackPrintable) {
  const struct {
    std::string raw;
    const char* shown;
  } cases[] = {
      {"minicom", "minicom"},
      {"ser2net -d", "ser2net -d"},
      {"\x1b[31mred", "?[31mred"},
      {"\x1b]0;title\x07", "?]0;title?"},
      {"tab\there", "tab?here"},
      {"del\x7f", "del?"},
      {"\x9b"
       "2J",
       "?2J"},                   // the one-byte CSI
      {"caf\xc3\xa9", "caf??"},  // UTF-8: not taken apart, all the same
      {std::string("nul\0x", 5), "nul?x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintableProcessName(c.raw), c.shown);
  }
}

TEST(PortAccess, FlockTakersComeFromTheirLinesInProcLocks) {
  // The device 00:19 (devpts, say) inode 4; the kernel prints major and minor in hexadecimal.
  const uint64_t device = makedev(0, 0x19);
  const struct {
    const char* name;
    std::string locks;
    std::vector<pid_t> takers;
  } cases[] = {
      {"one taker", "1: FLOCK  ADVISORY  WRITE 4371 00:19:4 0 EOF\n", {4371}},
      {"another inode", "1: FLOCK  ADVISORY  WRITE 4371 00:19:5 0 EOF\n", {}},
      {"another device", "1: FLOCK  ADVISORY  WRITE 4371 00:1a:4 0 EOF\n", {}},
      {"a waiter holds nothing",
       "1: FLOCK  ADVISORY  WRITE 4371 00:19:4 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 4400 00:19:4 0 "
       "EOF\n",
       {4371}},
      {"a POSIX lock keeps no flock out", "2: POSIX  ADVISORY  WRITE 812 00:19:4 0 EOF\n", {}},
      {"among others, no final line break",
       "1: POSIX  ADVISORY  WRITE 812 fd:01:1311 0 EOF\n"
       "2: FLOCK  ADVISORY  WRITE 900 00:19:4 0 EOF\n"
       "3: FLOCK  ADVISORY  READ 901 00:19:4 0 EOF",
       {900, 901}},
      {"outside this pid namespace", "1: FLOCK  ADVISORY  WRITE 0 00:19:4 0 EOF\n", {}},
      {"an open file description lock", "1: OFDLCK ADVISORY  WRITE -1 00:19:4 0 EOF\n", {}},
      {"garbled", "1: FLOCK ADVISORY WRITE 4371 00:19 0 EOF\nFLOCK\n\n1:\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FlockTakers(c.locks, device, 4), c.takers);
  }
  // A minor number above 255 takes more digits.
  EXPECT_EQ(FlockTakers("1: FLOCK  ADVISORY  WRITE 77 103:1a2:9 0 EOF\n", makedev(0x103, 0x1a2), 9),
            std::vector<pid_t>{77});
}
