// The port search against simulators on pseudo-terminals, with the test
// playing the main form: it forwards the retry timer, the time-out notices
// and the identification to the walk exactly as the window does.
#include "port_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "controller_sim.h"
#include "link_harness.h"
#include "link_timing.h"
#include "port_enumeration.h"
#include "worker_reaper.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTiming(LinkTiming{});
    // No real serial hardware takes part: an empty sysfs leaves the port
    // directory as the only source.
    char pattern[] = "/tmp/schedutil-sysfs-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    sysfs_ = pattern;
    ASSERT_EQ(mkdir((sysfs_ + "/class").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sysfs_ + "/class/tty").c_str(), 0755), 0);
    SetEnumerationRootsForTesting(sysfs_);
    PlayTheMainForm();
  }
  void TearDown() override {
    h.Run([](ControllerProtocol& c) {
      c.Disconnect();
      c.ResetState();
    });
    SetEnumerationRootsForTesting("/sys");
    SetTiming(LinkTiming{});
    std::error_code ignored;
    std::filesystem::remove_all(sysfs_, ignored);
  }

  // A step, and the retry timer it asks for, as the session takes them.
  SearchStep Step(ControllerProtocol& c, bool start) {
    const SearchStep step = AutoDetectStep(c, start);
    if (step == SearchStep::kRetryLater) h.loop.SetTimer(kRetryTimer, kRetryMs);
    return step;
  }

  void PlayTheMainForm() {
    const MessageId timeout = RegisterMessage(kRxTimeoutName);
    h.onTimer = [this, timeout](ControllerProtocol&, int id) {
      if (id != kRetryTimer) return;
      h.loop.KillTimer(kRetryTimer);
      h.loop.Post(Message{timeout, 0, 1});
    };
    h.onTimeout = [this](ControllerProtocol& c, const Message& m) {
      if (!c.link) return;
      if (m.wParam != 0 && static_cast<int>(m.wParam) != c.link->PortNumber()) return;
      c.link->AbandonJob();
      c.link->ClosePort();
      Step(c, false);
    };
    h.onDecoded = [this](ControllerProtocol& c, const Message& m) {
      if (m.wParam != 0x40 || c.connected || !c.link) return;
      c.connected = 1;
      c.link->autoDetecting = 0;
      foundAt_ = Clock::now();
      foundPort_ = c.link->PortNumber();
    };
  }

  void Connect() {
    startedAt_ = Clock::now();
    h.Run([this](ControllerProtocol& c) {
      c.CreateLink();
      EXPECT_NE(Step(c, true), SearchStep::kInactive);
    });
  }

  bool WaitForFound(std::chrono::milliseconds limit = 20s) {
    return WaitUntil([&] { return foundPort_.load() != 0; }, limit);
  }

  std::unique_ptr<sim::ControllerSim> StartSim(int com, bool silent, unsigned delayMs = 0) {
    sim::Options options;
    options.faults.silent = silent;
    options.faults.replyDelayMs = delayMs;
    std::string error;
    auto s = sim::ControllerSim::Start(dir.path(), com, options, &error);
    EXPECT_TRUE(s) << error;
    return s;
  }

  double SecondsToFind() const {
    return std::chrono::duration<double>(foundAt_ - startedAt_).count();
  }

  static constexpr int kRetryTimer = 1;
  static constexpr unsigned kRetryMs = 500;
  TempPortDir dir;
  LinkHarness h;
  std::string sysfs_;
  Clock::time_point startedAt_;
  Clock::time_point foundAt_;
  std::atomic<int> foundPort_{0};
};

// The time-stamp of each command frame `s` received with this code.
std::vector<Clock::time_point> Received(const sim::ControllerSim& s, uint8_t code) {
  std::vector<Clock::time_point> times;
  for (const auto& f : s.Log())
    if (!f.fromController && f.note.empty() && f.bytes.size() > 3 && f.bytes[3] == code)
      times.push_back(f.time);
  return times;
}

}  // namespace

TEST_F(Search, SilentCom3IsLeftAfterTheReplyTimeoutAndCom4IsFound) {
  auto silent = StartSim(3, true);
  auto controller = StartSim(4, false);
  Connect();
  ASSERT_TRUE(WaitForFound());
  EXPECT_EQ(foundPort_, 4);
  const auto probe3 = Received(*silent, 0x20);
  const auto probe4 = Received(*controller, 0x20);
  ASSERT_EQ(probe3.size(), 1u);
  ASSERT_EQ(probe4.size(), 1u);
  const double gap = std::chrono::duration<double>(probe4[0] - probe3[0]).count();
  EXPECT_GE(gap, 1.99) << "COM3 was left before its probe timed out";
  std::printf("found the controller on COM4 behind silent COM3 in %.3f s (probe gap %.3f s)\n",
              SecondsToFind(), gap);
  h.Run([](ControllerProtocol& c) {
    EXPECT_EQ(c.connected, 1);
    EXPECT_EQ(c.link->autoDetecting, 0);
    EXPECT_EQ(c.DeviceByte(), 0x01);
  });
}

TEST_F(Search, PortHeldByAnotherProgramIsLeftAfterTheRetryTimer) {
  auto held = StartSim(3, false);
  auto silent = StartSim(4, true);
  const int holder = open(held->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  LinkTiming timing;
  timing.replyTimeoutMs = 300;
  SetTiming(timing);

  Connect();
  ASSERT_TRUE(silent->WaitForReceived(0x20, 2, 10s));
  const auto probes = Received(*silent, 0x20);
  const double firstProbe = std::chrono::duration<double>(probes[0] - startedAt_).count();
  EXPECT_GE(firstProbe, 0.49) << "COM4 was probed before the retry timer";
  EXPECT_LT(firstProbe, 5.0);
  // The second pass tried COM3 again, which is still held: still no probe.
  EXPECT_EQ(held->CountReceived(0x20), 0u);
  close(holder);
  ASSERT_TRUE(WaitForFound());
  EXPECT_EQ(foundPort_, 3);
}

TEST_F(Search, WithNoPortTheSearchRetriesUntilOneAppears) {
  Connect();
  std::this_thread::sleep_for(1200ms);
  h.Run([](ControllerProtocol& c) {
    EXPECT_EQ(c.link->autoDetecting, 1);
    EXPECT_FALSE(c.link->IsOpen());
  });
  auto controller = StartSim(6, false);
  ASSERT_TRUE(WaitForFound());
  EXPECT_EQ(foundPort_, 6);
}

TEST_F(Search, DisconnectDuringTheRetryWaitLeavesNothingRunning) {
  Connect();
  std::this_thread::sleep_for(100ms);
  h.Run([](ControllerProtocol& c) {
    c.Disconnect();
    c.ResetState();
  });
  // The timer still fires once: its notice finds no link.
  std::this_thread::sleep_for(700ms);
  h.Run([](ControllerProtocol& c) {
    EXPECT_FALSE(c.link);
    EXPECT_EQ(AutoDetectStep(c, false), SearchStep::kInactive);
  });
  EXPECT_EQ(LiveWorkerCount(), 0);
  EXPECT_EQ(foundPort_, 0);
}

TEST_F(Search, LateIdentificationIsLostAndFoundOnTheNextPass) {
  LinkTiming timing;
  timing.replyTimeoutMs = 300;
  SetTiming(timing);
  auto late = StartSim(4, false, 500);
  auto silent = StartSim(5, true);
  Connect();
  // Once the walk has moved on to COM5, COM4's late answer is on its way to
  // a closed port; from then on COM4 answers at once.
  ASSERT_TRUE(silent->WaitForReceived(0x20, 1, 5s));
  late->SetFaults(sim::Faults{});
  ASSERT_TRUE(WaitForFound());
  EXPECT_EQ(foundPort_, 4);
  EXPECT_EQ(late->CountReceived(0x20), 2u) << "found only on the second pass";
}

TEST_F(Search, OnceFoundATimeoutClosesThePortButStartsNoNewSearch) {
  auto controller = StartSim(4, false);
  Connect();
  ASSERT_TRUE(WaitForFound());
  LinkTiming timing;
  timing.replyTimeoutMs = 200;
  SetTiming(timing);
  sim::Faults silent;
  silent.silent = true;
  controller->SetFaults(silent);
  h.Run([](ControllerProtocol& c) { c.SendReadClock(); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  std::this_thread::sleep_for(700ms);
  h.Run([](ControllerProtocol& c) {
    EXPECT_FALSE(c.link->IsOpen());
    EXPECT_EQ(c.link->autoDetecting, 0);
  });
  EXPECT_EQ(controller->CountReceived(0x20), 1u);
}
