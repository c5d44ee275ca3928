// SPDX-License-Identifier: MIT
// The port watcher against a real port directory (inotify) and a socket pair
// that plays the kernel's uevent socket: each change gives a call within a
// generous bound, a burst gives one, malformed or foreign uevents give none,
// and a stop gets through while nothing happens.
#include "port_watcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include "loop_thread.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A uevent as the kernel writes it: each string followed by a NUL.
std::string Uevent(std::initializer_list<std::string_view> strings) {
  std::string message;
  for (const std::string_view text : strings) message.append(text).push_back('\0');
  return message;
}

const std::string kTtyAdd =
    Uevent({"add@/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0", "ACTION=add",
            "DEVPATH=/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0", "SUBSYSTEM=tty",
            "MAJOR=188", "MINOR=0", "DEVNAME=ttyUSB0", "SEQNUM=4711"});

class PortWatching : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/schedutil-watch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, kernel_), 0);
  }
  void TearDown() override {
    watcher_.reset();
    if (kernel_[0] >= 0) close(kernel_[0]);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Watches `directory`, reading uevents from the pair's other end.
  void Watch(const std::string& directory) {
    watcher_ = std::make_unique<PortWatcher>(directory, kernel_[1], [this] { ++calls_; });
    kernel_[1] = -1;  // the watcher's now
    ASSERT_EQ(watcher_->problem(), "");
  }
  void Send(const std::string& message) {
    ASSERT_EQ(send(kernel_[0], message.data(), message.size(), 0),
              static_cast<ssize_t>(message.size()));
  }
  // Calls once `calls_` reaches `count`, and no more after a quiet while.
  int CallsAfter(int count) {
    WaitUntil([&] { return calls_ >= count; }, 10s);
    std::this_thread::sleep_for(PortWatcher::kCoalesceDelay * 3);
    return calls_;
  }

  std::string root_;
  int kernel_[2] = {-1, -1};
  std::atomic<int> calls_{0};
  std::unique_ptr<PortWatcher> watcher_;
};

TEST_F(PortWatching, AnEntryMadeAndRemovedInThePortDirectoryEachGiveOneCall) {
  Watch(root_);
  fs::create_symlink("/dev/null", root_ + "/COM3");
  EXPECT_EQ(CallsAfter(1), 1);
  fs::remove(root_ + "/COM3");
  EXPECT_EQ(CallsAfter(2), 2);
}

TEST_F(PortWatching, APortDirectoryMadeLaterIsWatchedFromItsCreation) {
  const std::string directory = root_ + "/etc/ports";
  Watch(directory);
  fs::create_directories(directory);
  const int made = CallsAfter(1);
  EXPECT_GE(made, 1);
  fs::create_symlink("/dev/null", directory + "/COM4");
  EXPECT_EQ(CallsAfter(made + 1), made + 1);
  // Gone and made again: still watched.
  fs::remove_all(directory);
  fs::create_directories(directory);
  const int again = CallsAfter(made + 2);
  fs::create_symlink("/dev/null", directory + "/COM5");
  EXPECT_EQ(CallsAfter(again + 1), again + 1);
}

TEST_F(PortWatching, ABurstOfEntriesGivesOneCall) {
  Watch(root_);
  for (int n = 1; n <= 20; ++n) fs::create_symlink("/dev/null", root_ + "/COM" + std::to_string(n));
  EXPECT_EQ(CallsAfter(1), 1);
}

TEST_F(PortWatching, ATtyUeventGivesACallAndOneMoreWhenUdevHadTimeToSettle) {
  Watch(root_);
  Send(kTtyAdd);
  EXPECT_EQ(CallsAfter(1), 1);
  std::this_thread::sleep_for(PortWatcher::kSettleDelay);
  EXPECT_EQ(CallsAfter(2), 2);
}

TEST_F(PortWatching, MalformedAndForeignUeventsAreSkipped) {
  Watch(root_);
  std::string unterminated = Uevent({"add@/devices/x", "ACTION=add", "SUBSYSTEM=tty"});
  unterminated.pop_back();
  const std::string skipped[] = {
      Uevent({"add@/devices/x/tty/ttyS0", "ACTION=add", "SUBSYSTEM=usb"}),  // not tty
      Uevent({"add@/devices/x/tty/ttyS0", "SUBSYSTEM=tty"}),                // no ACTION
      Uevent({"add /devices/x", "ACTION=add", "SUBSYSTEM=tty"}),            // no '@'
      unterminated,
      Uevent({"add@/devices/x", "ACTION=add", "junk", "SUBSYSTEM=tty"}),  // a string without '='
      Uevent({"add@/devices/x", "ACTION=add", "", "SUBSYSTEM=tty"}),      // an empty string
      Uevent({"libudev", "\xfe\xed\xca\xfe"}),                            // udev's own format
      std::string(),
      std::string(PortWatcher::kUeventLimit + 100, 'x'),  // longer than a page
  };
  for (const std::string& message : skipped) {
    SCOPED_TRACE(message.substr(0, 30));
    EXPECT_FALSE(IsTtyUevent(message));
    if (!message.empty()) Send(message);
  }
  std::this_thread::sleep_for(PortWatcher::kCoalesceDelay * 5);
  EXPECT_EQ(calls_, 0);
  // The watcher still reads what follows.
  EXPECT_TRUE(IsTtyUevent(kTtyAdd));
  Send(kTtyAdd);
  EXPECT_GE(CallsAfter(1), 1);
}

TEST_F(PortWatching, StopGetsThroughWhileNothingHappens) {
  Watch(root_);
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  watcher_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // it needs microseconds
  EXPECT_EQ(calls_, 0);
}

// A source that has ended (its writer gone) is no reason to spin or stop
// watching the directory.
TEST_F(PortWatching, AnEndedUeventSourceLeavesTheDirectoryWatched) {
  Watch(root_);
  close(kernel_[0]);
  kernel_[0] = -1;
  fs::create_symlink("/dev/null", root_ + "/COM9");
  EXPECT_EQ(CallsAfter(1), 1);
}

}  // namespace
