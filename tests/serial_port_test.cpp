// SPDX-License-Identifier: MIT
// The serial port over a real pseudo-terminal: open results, line settings,
// received bytes and their notices, writes, hang-up, repeated opens.
#include "serial_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "link_timing.h"
#include "loop_thread.h"
#include "port_names.h"
#include "pseudo_terminal.h"
#include "serial_device.h"
#include "worker_reaper.h"

namespace {

// PtyPort publishes its terminal under this number and the links open the same one, so the two
// must agree.
constexpr int kCom = 7;

// The far side of a serial line: the slave end is published as a port entry in the directory, and
// the test plays the device through the master end. The checks here are EXPECTs because ASSERT
// cannot be used in a constructor.
struct PtyPort {
  explicit PtyPort(const TempPortDir& dir, int com = kCom) {
    std::string error;
    pty = sim::PseudoTerminal::Open(&error);
    EXPECT_TRUE(pty) << error;
    std::string link;
    EXPECT_TRUE(sim::CreatePortLink(dir.path(), com, pty->SlavePath(), &link, &error)) << error;
  }
  // Reads what the port wrote, waiting at most `limit` for `count` bytes.
  std::vector<uint8_t> Read(size_t count, int limitMs = 2000) {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Polling in slices of 10 ms lets the deadline be checked again while the line is silent. The
    // result is shorter than `count` if time runs out, and can be longer, since one read takes up
    // to 256 bytes.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{pty->MasterFd(), POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        uint8_t buf[256];
        const ssize_t n = read(pty->MasterFd(), buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
      }
    }
    return got;
  }
  // The time limit turns a line that takes no more bytes into a failed test instead of a hang. A
  // failed ASSERT leaves only this method, not the test that called it.
  void Write(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(sim::WriteWithin(pty->MasterFd(), bytes.data(), bytes.size(),
                                 std::chrono::milliseconds(1000)));
  }
  std::unique_ptr<sim::PseudoTerminal> pty;
};

// Reads the master end on a thread of its own, `chunk` bytes at most every
// `pauseMs`: a slow reader keeps the line full, so the port's writes go in parts.
class PeerReader {
 public:
  PeerReader(int masterFd, size_t chunk, unsigned pauseMs)
      : thread_([this, masterFd, chunk, pauseMs] {
          std::vector<uint8_t> buffer(chunk);
          while (!stop_) {
            pollfd p{masterFd, POLLIN, 0};
            // The 10 ms limit makes the loop look at stop_ even when nothing arrives. A hang-up
            // without data sets no POLLIN, so it causes no read.
            if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
              const ssize_t n = read(masterFd, buffer.data(), buffer.size());
              if (n > 0) {
                std::lock_guard<std::mutex> guard(lock_);
                got_.insert(got_.end(), buffer.data(), buffer.data() + n);
              }
            }
            if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          }
        }) {}
  ~PeerReader() { Stop(); }
  // May be called again: the destructor calls it after a test already has, and joinable() is false
  // by then.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Returns a copy made under the lock, so a test can look at it while the thread goes on
  // appending.
  std::vector<uint8_t> Got() {
    std::lock_guard<std::mutex> guard(lock_);
    return got_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint8_t> got_;
  // Declared last because members are initialised in this order: the thread starts at once and
  // uses the flag, the lock and the buffer above.
  std::thread thread_;
};

// User and system time of all threads in the process, so a receive worker that spins shows up
// although the test thread sleeps.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

TEST(PortNames, MapComNumbersToDirectoryEntriesOrDefaultDevices) {
  TempPortDir dir;
  // The links lead to a device that exists, so these entries can be found. They cover upper case,
  // lower case and a number with a leading zero.
  ASSERT_EQ(symlink("/dev/null", (dir.path() + "/COM5").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir.path() + "/com6").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir.path() + "/COM08").c_str()), 0);
  // An entry in the directory wins over the default name. Without one, each family covers 32
  // numbers: 1 to 32 are ttyS, 33 to 64 ttyUSB and 65 to 96 ttyACM, so 64 gives ttyUSB31 because
  // 64 - 33 = 31. Numbers outside 1 to 96 give an empty path.
  const struct {
    int port;
    std::string device;
  } table[] = {
      {5, dir.path() + "/COM5"},
      {6, dir.path() + "/com6"},
      {8, dir.path() + "/COM08"},
      {1, "/dev/ttyS0"},
      {32, "/dev/ttyS31"},
      {33, "/dev/ttyUSB0"},
      {64, "/dev/ttyUSB31"},
      {65, "/dev/ttyACM0"},
      {96, "/dev/ttyACM31"},
      {97, ""},
      {0, ""},
      {-3, ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.port);
    EXPECT_EQ(DevicePathForPort(row.port), row.device);
  }
}

TEST(PortNames, DefaultDeviceNamesGiveTheirComNumbers) {
  const struct {
    const char* name;
    // 0 means that the name has no port number. ttyS32 must give 0, since 33 already belongs to
    // ttyUSB0, and ttyS01 is refused for its leading zero.
    int port;
  } table[] = {{"ttyS0", 1},  {"ttyS31", 32}, {"ttyUSB0", 33}, {"ttyUSB1", 34}, {"ttyACM31", 96},
               {"ttyS32", 0}, {"ttyS01", 0},  {"ttyUSB", 0},   {"ttyAMA0", 0},  {"pts/3", 0}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PortForDefaultDevice(row.name), row.port);
  }
}

TEST(PortNames, UnsetVariableFallsBackToTheSystemDirectory) {
  // This changes the environment of the whole process; tests that need a directory make their own
  // TempPortDir.
  unsetenv(kPortDirectoryVariable);
  EXPECT_EQ(PortDirectory(), kDefaultPortDirectory);
  EXPECT_EQ(PortEntryPath(4), std::string(kDefaultPortDirectory) + "/COM4");
}

// A raw terminal set to return at once (VMIN = VTIME = 0) reads 0 bytes when
// nothing waits, not EAGAIN; a hung-up terminal reads 0 too. Only poll's
// flags (or an EIO-class error) tell that the other side is gone.
TEST(SerialDevice, AnEmptyReadIsNothingAndTheVanishedPeerShowsInPollsFlags) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialDevice device;
  ASSERT_TRUE(device.Open(peer.pty->SlavePath())) << device.error();
  ASSERT_TRUE(device.Apply(LineSettings{})) << device.error();
  uint8_t buffer[16];
  // A value the call cannot leave by chance: finding 0 afterwards proves that it was written.
  size_t got = 99;
  EXPECT_EQ(device.ReadAvailable(buffer, sizeof buffer, &got), SerialDevice::ReadStatus::kNothing);
  EXPECT_EQ(got, 0u);

  // ...and the device still receives afterwards.
  peer.Write({0x11, 0x22});
  ASSERT_TRUE(WaitUntil([&] {
    return device.ReadAvailable(buffer, sizeof buffer, &got) == SerialDevice::ReadStatus::kData;
  }));
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), (std::vector<uint8_t>{0x11, 0x22}));

  peer.pty->Close();
  EXPECT_NE(WaitReadable(device.fd(), -1) & (POLLHUP | POLLERR), 0);
  // After the hang-up the read may report nothing or an error; the one result ruled out is data.
  EXPECT_NE(device.ReadAvailable(buffer, sizeof buffer, &got), SerialDevice::ReadStatus::kData);
}

TEST(SerialPort, MissingDeviceGivesMinusOneAndStaysClosed) {
  TempPortDir dir;
  // The entry exists but its target does not, so the lookup finds COM9 and the failure comes from
  // opening the device.
  ASSERT_EQ(symlink((dir.path() + "/nothing-here").c_str(), (dir.path() + "/COM9").c_str()), 0);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(9));
  EXPECT_EQ(port.OpenPort(nullptr), SerialLink::kCannotOpen);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.lastError().empty());
  port.ClosePort();
  EXPECT_EQ(port.WriteBytes(reinterpret_cast<const uint8_t*>("x"), 1), 0u);
  EXPECT_EQ(LiveWorkerCount(), 0);
}

TEST(SerialPort, PortHeldByAnotherProcessGivesMinusOne) {
  TempPortDir dir;
  PtyPort peer(dir);
  // Two pipes order the processes: `ready` tells the parent whether the child has the lock, and
  // `release` keeps the child alive, and so the lock held, until the parent has tried its open.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(peer.pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
    [[maybe_unused]] ssize_t w = write(ready[1], &ok, 1);
    char c;
    [[maybe_unused]] ssize_t r = read(release[0], &c, 1);
    // _exit skips the exit handlers and stream buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);

  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  EXPECT_EQ(port.OpenPort(nullptr), SerialLink::kCannotOpen);
  EXPECT_FALSE(port.IsOpen());

  [[maybe_unused]] ssize_t w = write(release[1], "x", 1);
  // The child's descriptor, and its lock with it, is surely gone only once the child has ended.
  // Without this wait the next open could still be refused.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Both links live in one process, so a hold tracked per process would let the second one in. It
// must be refused until the first closes, and then succeed without further setup.
TEST(SerialPort, SecondOpenInThisProcessIsRefusedToo) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink first, second;
  first.SetTarget(LinkTarget::Serial(kCom));
  second.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(first.OpenPort(nullptr), SerialLink::kOpened) << first.lastError();
  EXPECT_EQ(second.OpenPort(nullptr), SerialLink::kCannotOpen);
  first.ClosePort();
  EXPECT_EQ(second.OpenPort(nullptr), SerialLink::kOpened) << second.lastError();
}

TEST(SerialPort, OpensRawAt9600EightNoneOne) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
  // A second descriptor on the same terminal sees the settings the port applied, since they belong
  // to the terminal. The port's hold must not prevent this plain open.
  const int fd = open(peer.pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // The character size is a field of several bits, so it is masked and compared with CS8. The
  // flags checked below are single bits that must be clear.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
}

TEST(SerialPort, UnsupportedLineSettingsGiveMinusTwo) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  // No standard rate matches 12345, so the device itself opens and only its settings fail, which
  // has a result code of its own.
  port.SetLineSettings(LineSettings{12345, 8, 0, 0});
  EXPECT_EQ(port.OpenPort(nullptr), SerialLink::kSettingsRefused);
  EXPECT_FALSE(port.IsOpen());
  // Nothing stays held: a correct open right after succeeds.
  port.SetLineSettings(LineSettings{9600, 8, 0, 0});
  EXPECT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
}

TEST(SerialPort, ReceivedBytesAreQueuedAndAnnouncedWhileTheWorkerWaits) {
  TempPortDir dir;
  PtyPort peer(dir);
  LoopThread loop;
  SerialLink port;
  std::atomic<int> notices{0};
  std::atomic<uintptr_t> noticePort{0};
  std::atomic<intptr_t> noticeLength{0};
  // Not atomic: only code running on the loop thread touches it, which is the handler and the
  // check passed to RunAndWait.
  std::vector<uint8_t> seen;
  loop.SetHandlers([&](const Message& m) {
    if (m.id != port.rxDataMessage) return;
    noticePort = m.wParam;
    noticeLength = m.lParam;
    // The worker is blocked until we return: the queue holds exactly what
    // the notice announced, and we may take it all.
    EXPECT_EQ(port.ReceivedLength(), static_cast<size_t>(m.lParam));
    const std::vector<uint8_t> taken = port.TakeReceived();
    seen.insert(seen.end(), taken.begin(), taken.end());
    // Counted last, so a test thread that sees the new count also finds the port and length
    // stored.
    ++notices;
  });
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(&loop), SerialLink::kOpened) << port.lastError();
  peer.Write({0x10, 0x20, 0x30});
  ASSERT_TRUE(WaitUntil([&] { return notices > 0; }));
  loop.RunAndWait([&] {
    EXPECT_EQ(noticePort, static_cast<uintptr_t>(kCom));
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x10, 0x20, 0x30}));
  });
  port.ClosePort();
}

TEST(SerialPort, EachOpenStartsANewGenerationThatItsNoticesCarry) {
  TempPortDir dir;
  PtyPort peer(dir);
  LoopThread loop;
  SerialLink port;
  std::atomic<int> notices{0};
  std::atomic<uint64_t> noticeGeneration{0};
  loop.SetHandlers([&](const Message& m) {
    if (m.id != port.rxDataMessage) return;
    noticeGeneration = m.generation;
    port.TakeReceived();
    ++notices;
  });
  port.SetTarget(LinkTarget::Serial(kCom));
  EXPECT_EQ(port.generation(), 0u) << "closed";

  // Starts at 0, the generation of a closed port, so the first open must already give a larger
  // one.
  uint64_t previous = 0;
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    ASSERT_EQ(port.OpenPort(&loop), SerialLink::kOpened) << port.lastError();
    const uint64_t current = port.generation();
    EXPECT_GT(current, previous);
    // Reset before the write, so the wait below cannot be satisfied by a notice from the previous
    // opening.
    notices = 0;
    peer.Write({0x42});
    ASSERT_TRUE(WaitUntil([&] { return notices > 0; }));
    EXPECT_EQ(noticeGeneration, current);
    port.ClosePort();
    EXPECT_EQ(port.generation(), 0u);
    previous = current;
  }
  // A new port object never reuses one either.
  SerialLink other;
  other.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(other.OpenPort(nullptr), SerialLink::kOpened) << other.lastError();
  // A different object still gets a larger number, so a late notice from one link cannot be
  // mistaken for another's.
  EXPECT_GT(other.generation(), previous);
}

// The owner drains bytes that the receive worker was woken for; the worker's
// own read then finds nothing. That must not be taken for a hang-up.
TEST(SerialPort, DrainingHoldsTheWorkerOffAndAnEmptyReadLeavesItListening) {
  TempPortDir dir;
  PtyPort peer(dir);
  LoopThread loop;
  SerialLink port;
  std::atomic<int> notices{0};
  loop.SetHandlers([&](const Message& m) {
    if (m.id != port.rxDataMessage) return;
    port.TakeReceived();
    ++notices;
  });
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(&loop), SerialLink::kOpened) << port.lastError();

  size_t taken = 0;
  for (uint8_t round = 1; round <= 5; ++round) {
    // Runs on the loop thread, so the notice handler cannot take bytes between the two drains.
    loop.RunAndWait([&] {
      port.DrainReceived([&] {
        // The worker wakes for this byte and waits for the lock meanwhile.
        peer.Write({round});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(port.ReceivedLength(), 0u) << "the worker appended under the drain";
      });
      // Taken back before the worker gets the lock.
      taken += port.DrainReceived([&] { port.TakeReceived(); });
    });
  }
  // The race can go either way in a round, so only one win in five rounds is required.
  EXPECT_GT(taken, 0u);

  notices = 0;
  peer.Write({0x55});
  EXPECT_TRUE(WaitUntil([&] { return notices > 0; }, std::chrono::seconds(3)))
      << "the receive worker went deaf after an empty read";
  port.ClosePort();
  // A closed port drains nothing, and an empty callback is accepted.
  EXPECT_EQ(port.DrainReceived(nullptr), 0u) << "closed";
}

TEST(SerialPort, DrainsCallbackMayReleaseThePortWhileTheWorkerWaitsForTheLock) {
  TempPortDir dir;
  PtyPort peer(dir);
  LoopThread loop;
  auto port = std::make_unique<SerialLink>();
  port->SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port->OpenPort(&loop), SerialLink::kOpened) << port->lastError();
  loop.RunAndWait([&] {
    port->DrainReceived([&] {
      peer.Write({0x01});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Destroys the link while DrainReceived is still running on it and the worker is waiting for
      // the lock. Waiting here for the worker to end could deadlock, so the test collects it
      // afterwards through JoinFinishedWorkers.
      port.reset();
    });
  });
  EXPECT_TRUE(WaitUntil([] {
    JoinFinishedWorkers();
    return LiveWorkerCount() == 0;
  }));
}

TEST(SerialPort, LargeBacklogArrivesInPassesOfAtMost1024Bytes) {
  TempPortDir dir;
  PtyPort peer(dir);
  LoopThread loop;
  SerialLink port;
  std::atomic<size_t> total{0};
  std::atomic<intptr_t> largest{0};
  loop.SetHandlers([&](const Message& m) {
    if (m.id != port.rxDataMessage) return;
    // The handler runs on the loop thread alone, so this compare and store needs no atomic step.
    if (m.lParam > largest) largest = m.lParam;
    total += port.TakeReceived().size();
  });
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(&loop), SerialLink::kOpened) << port.lastError();
  // With at most 1024 bytes a pass, 3000 bytes need at least three, for example 1024, 1024 and
  // 952.
  peer.Write(std::vector<uint8_t>(3000, 0x5A));
  ASSERT_TRUE(WaitUntil([&] { return total == 3000; }));
  EXPECT_LE(largest, 1024);
}

TEST(SerialPort, WithoutATargetBytesPileUpUnannounced) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
  peer.Write({1, 2, 3, 4});
  ASSERT_TRUE(WaitUntil([&] { return port.ReceivedLength() == 4; }));
  // The first four bytes have not been taken, yet the fifth must still arrive: with no loop to
  // notify, the worker goes on reading instead of waiting for an owner.
  peer.Write({5});
  ASSERT_TRUE(WaitUntil([&] { return port.ReceivedLength() == 5; }));
}

TEST(SerialPort, WriteBytesReachesTheDevice) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
  // The checksum before 0xF2 is 0x59 + 0x00 + 0x20 = 0x79.
  const uint8_t frame[] = {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2};
  EXPECT_EQ(port.WriteBytes(frame, sizeof frame), sizeof frame);
  EXPECT_EQ(peer.Read(6), std::vector<uint8_t>(frame, frame + 6));
  port.ClosePort();
  EXPECT_EQ(port.WriteBytes(frame, sizeof frame), 0u);
}

TEST(SerialPort, HangUpLeavesTheReceiveWorkerIdleUntilClosed) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
  peer.pty->Close();
  // Gives the worker time to notice the hang-up, so that handling it is not counted as idle time.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double used = ProcessCpuSeconds() - before;
  // A worker spinning on the hang-up would burn the whole half second.
  EXPECT_LT(used, 0.1) << "CPU seconds used while idle after hang-up";
  port.ClosePort();
  // Checked without waiting: ClosePort itself must have ended the workers.
  EXPECT_EQ(LiveWorkerCount(), 0);
}

TEST(SerialPort, ReopeningClosesFirstAndManyCyclesLeaveNoWorkers) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
    // An open port has three workers. If an open failed to end the previous ones, the count would
    // reach 6.
    EXPECT_EQ(LiveWorkerCount(), 3);
    // Closes only after odd rounds. After even ones the port is left open, so the next OpenPort
    // has to close it first.
    if (i % 2) port.ClosePort();
  }
  port.ClosePort();
  EXPECT_EQ(LiveWorkerCount(), 0);
  EXPECT_EQ(port.ReceivedLength(), 0u);
}

// A block writer on a thread of its own while the owner closes and reopens:
// no write may touch the device while it is being shut or opened again (the
// thread sanitizer sees any such race), and every write ends.
TEST(SerialPort, WritesFromAnotherThreadSurviveClosingAndReopening) {
  TempPortDir dir;
  PtyPort peer(dir);
  // Reads large chunks without pausing, so the writer keeps moving and the writes often meet a
  // close.
  PeerReader reader(peer.pty->MasterFd(), 4096, 0);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();

  std::atomic<bool> stop{false};
  std::atomic<size_t> written{0};
  std::atomic<size_t> tooMany{0};
  std::thread writer([&] {
    const std::vector<uint8_t> block(256, 0xA5);
    // While the port is closed, WriteBytes returns 0 and the loop simply tries again.
    while (!stop) {
      const size_t n = port.WriteBytes(block.data(), block.size());
      written += n;
      // The count of bytes written may fall short when a close cuts in, but can never exceed the
      // block.
      if (n > block.size()) ++tooMany;
    }
  });
  for (int cycle = 0; cycle < 30; ++cycle) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    port.ClosePort();
    EXPECT_EQ(port.WriteBytes(reinterpret_cast<const uint8_t*>("x"), 1), 0u) << "closed";
    ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
  }
  stop = true;
  writer.join();
  port.ClosePort();
  EXPECT_GT(written, 0u);
  EXPECT_EQ(tooMany, 0u);
  EXPECT_EQ(LiveWorkerCount(), 0);
}

// Nobody reads the other side, so the write waits for room that never comes;
// its own deadline (2 ms a byte at 9600 bit/s) is minutes away. Closing ends
// it at once, and only after it has left is the device shut.
TEST(SerialPort, ClosingEndsAWriteThatNobodyReads) {
  TempPortDir dir;
  PtyPort peer(dir);
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();

  // Far more than a pseudo-terminal buffers. At 2 ms a byte, 262144 bytes allow about 524 seconds,
  // so a return within the test's time can only come from the close.
  const std::vector<uint8_t> block(256 * 1024, 0x5A);
  std::atomic<bool> returned{false};
  std::atomic<size_t> written{0};
  std::thread writer([&] {
    written = port.WriteBytes(block.data(), block.size());
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(returned) << "the line took the whole block: the test proves nothing";

  const auto start = std::chrono::steady_clock::now();
  port.ClosePort();
  // Sampled before the join, after which it would be true in any case. The writer sets it as its
  // last step, so true here means that the write had ended before ClosePort returned.
  const bool leftBeforeTheClosed = returned;
  const auto took = std::chrono::steady_clock::now() - start;
  writer.join();
  EXPECT_TRUE(leftBeforeTheClosed) << "ClosePort returned while the write was still inside";
  EXPECT_LT(took, std::chrono::seconds(2));
  // The write reports the part the line took before the close, not the whole block.
  EXPECT_LT(written, block.size());
}

// Frames of the send worker and blocks of another thread share the line: a
// frame never lands inside a block, nor a block inside a frame. The peer reads
// slowly so that every write goes in several parts, leaving room between them.
TEST(SerialPort, QueuedFramesNeverLandInsideABlockWrittenFromAnotherThread) {
  TempPortDir dir;
  PtyPort peer(dir);
  // The timing is shared by the whole process, so the destructor puts the defaults back even when
  // an ASSERT leaves the test early. The wait of 1 ms for a job without a time-out lets the send
  // worker reach the next frame quickly.
  struct ShortJobWait {
    ShortJobWait() {
      LinkTiming timing;
      timing.untimedJobWaitMs = 1;
      SetTiming(timing);
    }
    ~ShortJobWait() { SetTiming(LinkTiming{}); }
  } shortJobWait;
  SerialLink port;
  port.SetTarget(LinkTarget::Serial(kCom));
  port.SetPacing(1);
  ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();

  const uint8_t frame[] = {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2};
  constexpr size_t kBlockSize = 2048;
  constexpr int kBlocks = 40;
  // At most 512 bytes a read means that a block of 2048 needs at least four, with a pause after
  // each.
  PeerReader reader(peer.pty->MasterFd(), 512, 1);
  std::atomic<bool> blocksDone{false};
  std::thread writer([&] {
    const std::vector<uint8_t> block(kBlockSize, 0xAA);
    // A pause between blocks, as an upload makes, lets the send worker in.
    for (int i = 0; i < kBlocks; ++i) {
      EXPECT_EQ(port.WriteBytes(block.data(), block.size()), kBlockSize);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    blocksDone = true;
  });
  // Queued with an expected code and no time-out: the send worker writes each
  // one and moves on.
  int framesQueued = 0;
  while (!blocksDone) {
    // Queues a frame only when the last one is finished, so the frames spread over the whole run
    // instead of piling up at its start.
    if (!port.Busy()) {
      ASSERT_EQ(port.SendFrame(frame, sizeof frame, 0x40, 0), 1);
      ++framesQueued;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  // A frame queued just before the blocks ended may still be on its way. Closing now could drop it
  // and spoil the count.
  ASSERT_TRUE(WaitUntil([&] { return !port.Busy(); }));
  // The blocks give 40 * 2048 = 81920 bytes and each frame adds 6. The wait below accepts more
  // than this, and the exact comparison later catches any surplus.
  const size_t expected = kBlocks * kBlockSize + framesQueued * sizeof frame;
  ASSERT_TRUE(WaitUntil([&] { return reader.Got().size() >= expected; }));
  reader.Stop();
  port.ClosePort();

  // The stream must read as whole blocks and whole frames.
  const std::vector<uint8_t> got = reader.Got();
  ASSERT_EQ(got.size(), expected);
  // `run` counts the block bytes since the last frame. No byte of the frame is 0xAA, so the first
  // other byte must start a frame.
  size_t frames = 0, framesBetweenBlocks = 0, run = 0;
  for (size_t i = 0; i < got.size();) {
    if (got[i] == 0xAA) {
      ++run;
      ++i;
      continue;
    }
    // Several blocks may follow each other without a frame, so the run has to be a multiple of
    // 2048: 4096 passes, while 3000 means that a frame landed inside a block.
    ASSERT_EQ(run % kBlockSize, 0u) << "a block cut at byte " << i;
    ASSERT_LE(i + sizeof frame, got.size());
    ASSERT_TRUE(std::equal(frame, frame + sizeof frame, got.begin() + i))
        << "a frame cut at byte " << i;
    ++frames;
    // A frame at the very start or end of the stream has no block on one side, so it does not show
    // that the writers met.
    if (i > 0 && i + sizeof frame < got.size()) ++framesBetweenBlocks;
    run = 0;
    i += sizeof frame;
  }
  // The bytes after the last frame never reach the check in the loop, so they are checked here.
  EXPECT_EQ(run % kBlockSize, 0u);
  EXPECT_EQ(frames, static_cast<size_t>(framesQueued));
  EXPECT_GT(framesBetweenBlocks, 0u) << "the frames never met the blocks: the test proves nothing";
}
