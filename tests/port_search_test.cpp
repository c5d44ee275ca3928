// SPDX-License-Identifier: MIT
// A pass of the port search against simulated controllers and silent ports
// on pseudo-terminals: every port asked at once, the lowest port that
// answers taken as soon as every port before it is settled (the same port a
// walk over one port after another finds), the losing probes closed, and a
// stop that ends every probe at once.
#include "port_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "controller_sim.h"
#include "frames.h"
#include "link_timing.h"
#include "loop_thread.h"
#include "port_enumeration.h"
#include "silent_port.h"
#include "worker_reaper.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using State = PortSweep::PortState;

// A pass as its owner sees it: started, told of its progress, waited for.
class Pass {
 public:
  Pass(const std::vector<int>& ports, int portsAtOnce) {
    startedAt_ = Clock::now();
    sweep_ = StartSearchPass(ports, portsAtOnce, [this] {
      std::lock_guard<std::mutex> guard(lock_);
      ++changes_;
      changed_.notify_all();
    });
  }
  // The pass goes first: its worker may still be telling this object.
  ~Pass() { sweep_.reset(); }
  bool Started() const { return sweep_ != nullptr; }
  PortSweep& sweep() { return *sweep_; }
  // Waits until the pass is over; the seconds it took from its start.
  std::optional<double> WaitUntilOver(std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> guard(lock_);
    const bool over =
        changed_.wait_for(guard, limit, [this] { return sweep_->CurrentProgress().over; });
    if (!over) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - startedAt_).count();
  }
  bool WaitUntil(const std::function<bool(const PortSweep::Progress&)>& holds,
                 std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return holds(sweep_->CurrentProgress()); });
  }
  void Release() { sweep_.reset(); }

 private:
  std::unique_ptr<PortSweep> sweep_;
  Clock::time_point startedAt_;
  std::mutex lock_;
  std::condition_variable changed_;
  int changes_ = 0;
};

// One port of a row, by its letter: what sits on COM<i+1>.
//   C  a controller            L  a controller that answers after 300 ms
//   S  a silent port           H  a controller that hangs up instead of answering
//   D  an entry whose device does not exist
//   B  a port this test holds locked (busy)
//   N  a controller that sends 3000 bytes of noise before its answer
class Ports {
 public:
  explicit Ports(const std::string& layout) {
    for (size_t i = 0; i < layout.size(); ++i) {
      const int com = static_cast<int>(i) + 1;
      numbers.push_back(com);
      sim::Options options;
      options.name = "COM" + std::to_string(com);
      switch (layout[i]) {
        case 'C': StartSim(com, options); break;
        case 'L':
          options.faults.replyDelayMs = 300;
          StartSim(com, options);
          break;
        case 'H':
          options.faults.hangUpAfter = 0;
          StartSim(com, options);
          break;
        case 'N':
          options.faults.garbageBeforeReply = 3000;
          StartSim(com, options);
          break;
        case 'S':
        case 'B': {
          auto port = std::make_unique<SilentPort>(dir.path(), com);
          EXPECT_TRUE(port->Ready());
          if (layout[i] == 'B') {
            busy_ = open(port->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_EQ(flock(busy_, LOCK_EX | LOCK_NB), 0);
          }
          silent[com] = std::move(port);
          break;
        }
        case 'D':
          std::filesystem::create_symlink("/nonexistent-schedutil-device",
                                          dir.path() + "/COM" + std::to_string(com));
          break;
        default: ADD_FAILURE() << "no port kind " << layout[i];
      }
    }
  }
  ~Ports() {
    if (busy_ >= 0) close(busy_);
  }
  std::string DevicePath(int com) const {
    if (sims.count(com)) return sims.at(com)->DevicePath();
    if (silent.count(com)) return silent.at(com)->DevicePath();
    return {};
  }

  TempPortDir dir;
  std::vector<int> numbers;
  std::map<int, std::unique_ptr<sim::ControllerSim>> sims;
  std::map<int, std::unique_ptr<SilentPort>> silent;

 private:
  void StartSim(int com, const sim::Options& options) {
    std::string error;
    auto s = sim::ControllerSim::Start(dir.path(), com, options, &error);
    EXPECT_TRUE(s) << error;
    sims[com] = std::move(s);
  }
  int busy_ = -1;
};

class PortSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTiming(LinkTiming{});
    // No real serial hardware takes part.
    char pattern[] = "/tmp/schedutil-sysfs-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    sysfs_ = pattern;
    std::filesystem::create_directories(sysfs_ + "/class/tty");
    SetEnumerationRootsForTesting(sysfs_);
  }
  void TearDown() override {
    SetEnumerationRootsForTesting("/sys");
    SetTiming(LinkTiming{});
    std::error_code ignored;
    std::filesystem::remove_all(sysfs_, ignored);
    EXPECT_TRUE(WaitUntil([] { return (JoinFinishedWorkers(), LiveWorkerCount() == 0); }));
  }
  void SetReplyTime(unsigned ms) {
    LinkTiming timing;
    timing.replyTimeoutMs = ms;
    SetTiming(timing);
  }

  std::string sysfs_;
};

}  // namespace

// The rule, row by row, at full width and one port at a time: the same
// winner either way. At full width the pass waits for a reply time only
// when a port before the winner is silent.
TEST_F(PortSearch, TheLowestPortThatAnswersWinsOnceEveryPortBeforeItIsSettled) {
  constexpr unsigned kReplyMs = 1500;
  SetReplyTime(kReplyMs);
  const struct Row {
    const char* name;
    const char* layout;
    int winner;          // 0: none answers
    bool waitsForReply;  // at full width, a reply time runs out first
  } rows[] = {
      {"a controller alone", "C", 1, false},
      {"behind a silent port", "SC", 2, true},
      {"before a silent port: not waiting for it", "CS", 1, false},
      {"behind a port that does not open", "DC", 2, false},
      {"behind a busy port", "BC", 2, false},
      {"behind a port that hangs up", "HC", 2, false},
      {"a slow answer below a quick one wins", "LC", 1, false},
      {"two controllers: the lower", "CC", 1, false},
      {"an answer behind a burst of noise", "DN", 2, false},
      {"after silent, missing and vanishing ports", "SDHCC", 4, true},
      {"no controller anywhere", "SDS", 0, true},
  };
  for (const Row& row : rows) {
    for (const int width : {PortSweep::kMostPortsAtOnce, 1}) {
      SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(width) + " at once");
      Ports ports(row.layout);
      Pass pass(ports.numbers, width);
      ASSERT_TRUE(pass.Started());
      const std::optional<double> took = pass.WaitUntilOver();
      ASSERT_TRUE(took) << "the pass never ended";
      const PortSweep::Progress progress = pass.sweep().CurrentProgress();
      EXPECT_EQ(progress.winner, row.winner);
      std::optional<PortSweep::Winner> winner = pass.sweep().TakeWinner();
      ASSERT_EQ(winner.has_value(), row.winner != 0);
      if (winner) {
        EXPECT_EQ(winner->port, row.winner);
        EXPECT_TRUE(winner->device->IsOpen());
        // The reply frame, as the link's decoder will meet it.
        ASSERT_GE(winner->received.size(), frames::kIdentLength);
        EXPECT_EQ(frames::ScanFrame(winner->received.data(), winner->received.size()).code,
                  frames::kReplyIdent);
      }
      if (width == 1) continue;
      if (row.waitsForReply)
        EXPECT_GE(*took, kReplyMs / 1000.0);
      else
        EXPECT_LT(*took, kReplyMs / 1000.0) << "waited for a port after the winner";
      // Every port was asked at once (a busy or missing one could not be),
      // those after the winner too: none was left waiting for its turn.
      for (const PortSweep::PortProgress& port : progress.ports)
        EXPECT_NE(port.state, State::kWaiting) << "COM" << port.port;
      // The ones up to the winner were settled by their answers, so their
      // controllers had the probe. (A loser's may be discarded unread when
      // its probe is closed.)
      for (const auto& [com, controller] : ports.sims) {
        if (row.winner == 0 || com <= row.winner) {
          EXPECT_EQ(controller->CountReceived(frames::kCmdProbe), 1u) << "COM" << com;
        }
      }
      if (std::string(row.layout) == "BC") {
        EXPECT_EQ(progress.ports[0].state, State::kNotOpened);
        EXPECT_TRUE(progress.ports[0].denied);
        // Its holder is this test, which no walk names; the lock is said.
        EXPECT_NE(progress.ports[0].problem.find(ports.DevicePath(1)), std::string::npos)
            << progress.ports[0].problem;
      }
    }
  }
}

// More ports than a pass holds at once are asked in turns, in order: with
// two at a time the controller on COM4 waits for two reply times.
TEST_F(PortSearch, MorePortsThanThePassHoldsAreAskedInTurns) {
  constexpr unsigned kReplyMs = 600;
  SetReplyTime(kReplyMs);
  Ports ports("SSSC");
  Pass pass(ports.numbers, 2);
  ASSERT_TRUE(pass.Started());
  ASSERT_TRUE(pass.WaitUntil([](const PortSweep::Progress& p) {
    return p.ports[0].state == State::kAsking && p.ports[1].state == State::kAsking;
  }));
  EXPECT_EQ(pass.sweep().CurrentProgress().ports[2].state, State::kWaiting);
  EXPECT_EQ(ports.sims[4]->CountReceived(frames::kCmdProbe), 0u);
  const std::optional<double> took = pass.WaitUntilOver();
  ASSERT_TRUE(took);
  EXPECT_EQ(pass.sweep().CurrentProgress().winner, 4);
  EXPECT_GE(*took, 2 * kReplyMs / 1000.0);
}

// Once the winner is known the other probes are closed: their lines hang
// up, no descriptor of them is left, and the worker has ended.
TEST_F(PortSearch, TheLosingProbesLeaveNoDescriptorAndNoThread) {
  SetReplyTime(10'000);
  // COM1 answers after 300 ms: COM4 has answered by then, and loses.
  Ports ports("LSSCS");
  Pass pass(ports.numbers, PortSweep::kMostPortsAtOnce);
  ASSERT_TRUE(pass.Started());
  ASSERT_TRUE(pass.WaitUntilOver(5s)) << "waited for the silent ports after COM1";
  std::optional<PortSweep::Winner> winner = pass.sweep().TakeWinner();
  ASSERT_TRUE(winner);
  EXPECT_EQ(winner->port, 1);
  EXPECT_EQ(LiveWorkerCount(), 0);
  for (const int com : {2, 3, 5}) {
    SCOPED_TRACE("COM" + std::to_string(com));
    EXPECT_TRUE(ports.silent[com]->ClosedAfterUse()) << "the silent port was never closed";
    EXPECT_EQ(DescriptorsOpenOn(ports.DevicePath(com)), 0);
  }
  // The other controller answered first and lost: its probe is closed as
  // well (its simulator keeps one descriptor of its own).
  EXPECT_EQ(ports.sims[4]->CountReceived(frames::kCmdProbe), 1u);
  EXPECT_EQ(DescriptorsOpenOn(ports.DevicePath(4)), 1);
  EXPECT_EQ(DescriptorsOpenOn(ports.DevicePath(1)), 2);  // the winner's, and its simulator's
  winner.reset();
  EXPECT_EQ(DescriptorsOpenOn(ports.DevicePath(1)), 1);
}

// A stop while every probe waits for its reply ends them all at once, and
// so does destroying the pass.
TEST_F(PortSearch, AStopEndsEveryProbeAtOnce) {
  SetReplyTime(60'000);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stopped");
    Ports ports("SSSSSSSS");
    Pass pass(ports.numbers, PortSweep::kMostPortsAtOnce);
    ASSERT_TRUE(pass.Started());
    ASSERT_TRUE(pass.WaitUntil([](const PortSweep::Progress& p) {
      return std::all_of(p.ports.begin(), p.ports.end(),
                         [](const auto& port) { return port.state == State::kAsking; });
    }));
    const Clock::time_point stop = Clock::now();
    if (destroy) {
      pass.Release();
    } else {
      pass.sweep().Stop();
      EXPECT_FALSE(pass.sweep().TakeWinner());
    }
    // Only a hang fails this: the stop needs milliseconds.
    EXPECT_LT(Clock::now() - stop, 5s);
    EXPECT_EQ(LiveWorkerCount(), 0);
    for (const int com : ports.numbers) {
      EXPECT_TRUE(ports.silent[com]->ClosedAfterUse()) << "COM" << com;
      EXPECT_EQ(DescriptorsOpenOn(ports.DevicePath(com)), 0) << "COM" << com;
    }
  }
}

// The rule on its own, for orders the simulators above do not reach.
TEST(PortSearchRule, DecidesOnlyWhenEveryPortBeforeTheAnswerIsSettled) {
  constexpr auto W = State::kWaiting, A = State::kAsking, Y = State::kAnswered, S = State::kSilent,
                 G = State::kGone, N = State::kNotOpened;
  const struct {
    std::vector<State> states;
    size_t decision;
  } rows[] = {
      {{}, 0},
      {{Y}, 0},
      {{A, Y}, PortSweep::kUndecided},
      {{S, N, G, Y, A, W}, 3},
      {{Y, Y}, 0},
      {{S, Y, Y}, 1},
      {{S, S, A}, PortSweep::kUndecided},
      {{S, W, Y}, PortSweep::kUndecided},
      {{S, N, G}, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.states.size()) + " ports");
    EXPECT_EQ(PortSweep::Decide(row.states), row.decision);
  }
}

TEST(PortListText, ListsPortsWithRunsAsRanges) {
  const struct {
    std::vector<int> ports;
    const char* text;
  } rows[] = {
      {{}, ""},
      {{4}, "COM4"},
      {{1, 2}, "COM1, COM2"},
      {{1, 2, 3}, "COM1-COM3"},
      {{1, 2, 5}, "COM1, COM2, COM5"},
      {{1, 2, 3, 4, 9, 33, 34, 35}, "COM1-COM4, COM9, COM33-COM35"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(PortListText(row.ports), row.text);
  }
}
