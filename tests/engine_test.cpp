// SPDX-License-Identifier: MIT
// The transaction engine against the controller simulator on a pseudo-terminal:
// order, replies, time-outs, the direct path, and closing from every place a
// close can come from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "controller_sim.h"
#include "link_harness.h"
#include "link_timing.h"
#include "worker_reaper.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr int kCom = 4;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override { SetTiming(LinkTiming{}); }
  void TearDown() override {
    SetTiming(LinkTiming{});
    // Workers left by a close from inside a notice end once it returns.
    EXPECT_TRUE(WaitUntil([] {
      JoinFinishedWorkers();
      return LiveWorkerCount() == 0;
    }));
  }

  std::unique_ptr<sim::ControllerSim> StartSim(sim::Options options = {}) {
    std::string error;
    auto s = sim::ControllerSim::Start(dir.path(), kCom, options, &error);
    EXPECT_TRUE(s) << error;
    return s;
  }

  void UseReplyTimeout(unsigned ms) {
    LinkTiming timing;
    timing.replyTimeoutMs = ms;
    SetTiming(timing);
  }

  // Command frames the simulator received, in order.
  static std::vector<sim::LoggedFrame> Commands(const sim::ControllerSim& s) {
    std::vector<sim::LoggedFrame> out;
    for (auto& f : s.Log())
      if (!f.fromController && f.note.empty()) out.push_back(f);
    return out;
  }

  TempPortDir dir;
};

}  // namespace

TEST_F(Engine, InitialReadGoesOutInOrderEachAfterTheReplyBeforeIt) {
  auto controller = StartSim();
  for (int k = 1; k <= 40; ++k) {
    ScheduleRecord r{};
    r.bytes[0] = static_cast<uint8_t>(k);
    r.bytes[63] = static_cast<uint8_t>(100 + k);
    controller->SetRecord(k, r);
  }
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(h.WaitForDecoded(0x40));
  h.Run([](ControllerProtocol& c) {
    for (int k = 1; k <= 40; ++k) ASSERT_EQ(c.SendReadEntry(k), 1);
    ASSERT_EQ(c.SendQueryStatus(), 1);
    ASSERT_EQ(c.SendReadClock(), 1);
  });
  ASSERT_TRUE(h.WaitForDecoded('G'));

  // On the line: request, reply, request, reply... never two requests in a row.
  std::vector<uint8_t> expectedCodes = {0x20};
  for (int k = 1; k <= 40; ++k) expectedCodes.push_back(0x2A);
  expectedCodes.push_back(0x2C);
  expectedCodes.push_back(0x27);
  std::vector<uint8_t> requestCodes;
  bool lastWasRequest = false;
  for (const auto& f : controller->Log()) {
    if (!f.note.empty()) continue;
    if (!f.fromController) {
      EXPECT_FALSE(lastWasRequest)
          << "request " << requestCodes.size() << " went out before a reply";
      requestCodes.push_back(f.bytes[3]);
      if (f.bytes[3] == 0x2A) {
        EXPECT_EQ(f.bytes[4], std::count(requestCodes.begin(), requestCodes.end(), 0x2A));
      }
      EXPECT_EQ(f.bytes[2], f.bytes[3] == 0x20 ? 0x00 : 0x01) << "device byte";
    }
    lastWasRequest = !f.fromController;
  }
  EXPECT_EQ(requestCodes, expectedCodes);

  const auto decoded = h.Decoded();
  std::vector<intptr_t> entries;
  for (const auto& n : decoded)
    if (n.message.wParam == 'J') entries.push_back(n.message.lParam);
  ASSERT_EQ(entries.size(), 40u);
  for (int k = 1; k <= 40; ++k) EXPECT_EQ(entries[k - 1], k);
  h.Run([&](ControllerProtocol& c) {
    for (int k = 1; k <= 40; ++k)
      EXPECT_EQ(0, std::memcmp(c.schedules[k - 1].bytes, controller->Record(k).bytes, 64)) << k;
  });
  // The last job ends on the engine's thread, a moment after its reply was
  // decoded on the receiver's: quiet soon, not necessarily at once.
  bool quiet = false;
  for (int i = 0; i < 200 && !quiet; ++i) {
    h.Run([&](ControllerProtocol& c) { quiet = !c.link->Busy(); });
    if (!quiet) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(quiet);
}

TEST_F(Engine, SilentProbeGivesOneTimeoutNoticeAfterTwoSeconds) {
  sim::Options options;
  options.faults.silent = true;
  auto silent = StartSim(options);
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(silent->WaitForReceived(0x20, 1, 2s));
  const auto written = Commands(*silent).front().time;
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }, 10s));
  std::this_thread::sleep_for(500ms);
  const auto timeouts = h.Timeouts();
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_EQ(timeouts[0].message.wParam, static_cast<uintptr_t>(kCom));
  EXPECT_EQ(timeouts[0].message.lParam, 0x40);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(timeouts[0].time - written);
  EXPECT_GE(waited.count(), 1990);
  // Generous for a slow machine, yet a doubled wait fails.
  EXPECT_LT(waited.count(), 3200) << "far beyond the reply time-out";
  EXPECT_EQ(silent->CountReceived(0x20), 1u) << "the closed port sends nothing more";
}

TEST_F(Engine, UnhandledTimeoutWritesTheSameJobAgain) {
  UseReplyTimeout(60);
  sim::Options options;
  options.faults.silent = true;
  auto silent = StartSim(options);
  LinkHarness h;
  h.onTimeout = [](ControllerProtocol&, const Message&) {};
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) {
    c.SendProbe();
    c.SendReadEntry(1);
  });
  ASSERT_TRUE(silent->WaitForReceived(0x20, 3, 5s));
  EXPECT_EQ(silent->CountReceived(0x2A), 0u) << "the job behind it waits";
  EXPECT_GE(h.Timeouts().size(), 2u);
  for (const auto& t : h.Timeouts()) EXPECT_EQ(t.message.lParam, 0x40);
}

// The factory reset awaits no code: unanswered, it holds the line and goes
// out again after each time-out, but never with a notice.
TEST_F(Engine, AnUnansweredFactoryResetIsWrittenAgainWithoutATimeoutNotice) {
  UseReplyTimeout(100);
  sim::Options options;
  options.faults.silent = true;
  auto silent = StartSim(options);
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendFactoryReset(); });
  ASSERT_TRUE(silent->WaitForReceived(0x10, 3, 5s));
  EXPECT_TRUE(h.Timeouts().empty());
  h.Run([](ControllerProtocol& c) { EXPECT_TRUE(c.link->IsOpen()); });
}

// The controller answers a factory reset with one bare byte, which the
// scanner skips: that skipped byte ends the job, not its time-out.
TEST_F(Engine, ASkippedByteEndsTheFactoryResetLongBeforeItsTimeout) {
  auto controller = StartSim();  // the reply time-out stays 2000 ms
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) {
    c.SendFactoryReset();
    c.SendQueryStatus();
  });
  ASSERT_TRUE(controller->WaitForReceived(0x2C, 1, 5s));
  const auto commands = Commands(*controller);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].bytes[3], 0x10);
  EXPECT_LT(
      std::chrono::duration_cast<std::chrono::milliseconds>(commands[1].time - commands[0].time)
          .count(),
      1000)
      << "the next job waited for the reset's time-out";
  EXPECT_GE(h.CountDecoded(0), 1u);
}

TEST_F(Engine, ForeignReplyDoesNotFinishTheJob) {
  UseReplyTimeout(400);
  sim::Options options;
  options.faults.silent = true;
  auto controller = StartSim(options);
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendReadEntry(3); });
  ASSERT_TRUE(controller->WaitForReceived(0x2A, 1, 2s));
  controller->SendDeviceByteReport(0x01);  // a 'P' while 'J' is awaited
  ASSERT_TRUE(h.WaitForDecoded('P'));
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  EXPECT_EQ(h.Timeouts()[0].message.lParam, 'J');
  EXPECT_LT(h.Decoded().front().time, h.Timeouts()[0].time);
}

TEST_F(Engine, DecodedAndTimeoutNoticesCarryTheGenerationOfTheirPeriod) {
  UseReplyTimeout(100);
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  uint64_t first = 0;
  h.Run([&](ControllerProtocol& c) {
    first = c.link->generation();
    c.SendProbe();
  });
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(h.WaitForDecoded(0x40));
  sim::Faults silent;
  silent.silent = true;
  controller->SetFaults(silent);
  h.Run([](ControllerProtocol& c) { c.SendReadClock(); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  EXPECT_EQ(h.Decoded().front().message.generation, first);
  EXPECT_EQ(h.Timeouts().front().message.generation, first);

  // The time-out closed the port; a new link's period has a new generation,
  // and its notices carry that one.
  controller->SetFaults(sim::Faults{});
  ASSERT_EQ(h.Open(kCom), 1);
  uint64_t second = 0;
  h.Run([&](ControllerProtocol& c) {
    second = c.link->generation();
    c.SendProbe();
  });
  EXPECT_GT(second, first);
  ASSERT_TRUE(h.WaitForDecoded(0x40, 2));
  EXPECT_EQ(h.Decoded().back().message.generation, second);
}

// A stray reply with the awaited code (the late reply to an earlier job, say)
// decoded just as the next job is being written must not be erased by the
// job's own start: then its real reply would find nothing to match, no
// time-out notice would come, and the job would silently go out again.
TEST_F(Engine, AStrayReplyJustBeforeTheWriteCannotMakeTheJobGoOutTwice) {
  UseReplyTimeout(200);
  auto controller = StartSim();
  LinkHarness h;
  int jobsStarted = 0;
  h.Run([&](ControllerProtocol& c) {
    c.CreateLink();
    c.link->SetTarget(LinkTarget::Serial(kCom));
    c.link->afterExpectedCodePublishedForTesting = [&] {
      // The decoder's reply match, on the loop thread, for the first job only.
      if (jobsStarted++ == 0) h.Run([](ControllerProtocol& c) { c.link->MatchReply('J'); });
    };
    ASSERT_EQ(c.link->OpenPort(&h.loop), 1);
    c.SendReadEntry(1);
    c.SendQueryStatus();
  });
  ASSERT_TRUE(h.WaitForDecoded('L'));
  EXPECT_EQ(controller->CountReceived(0x2A), 1u);
  EXPECT_TRUE(h.Timeouts().empty());
}

// The user-interface thread busy across a job's deadline while the reply
// comes in time: the time-out notice is handled late, and the reply must
// still win, wherever it waits at that moment.
TEST_F(Engine, AReplyThatCameInTimeWinsOverATimeoutHandledLate) {
  // Stalls the loop thread inside a receive notice, so the receive worker
  // stays blocked across the deadline and the reply waits in the kernel; and
  // makes the worker's next pause long, so who reads the reply first is
  // decided by the time-out handler, not by chance.
  // The stall: a report's reply holds the receive notice's handler.
  const auto stallOnAReport = [](ControllerProtocol&, const Message& m) {
    if (m.wParam != frames::kReplyReport) return;
    LinkTiming timing = Timing();
    timing.receivePauseMs = 250;
    SetTiming(timing);
    std::this_thread::sleep_for(600ms);
  };
  const struct {
    const char* name;
    bool stallInsideAReceiveNotice;
    bool letTheWorkerReadFirst;  // its notice then waits behind the time-out notice
    bool replyQueuedAtTheNotice;
  } cases[] = {
      {"reply still in the kernel", true, false, false},
      {"reply read by the worker, its notice behind the time-out notice", true, true, true},
      {"reply decoded before the time-out notice", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One row: a failed assertion ends the row, not the table.
    [&] {
      UseReplyTimeout(300);
      sim::Options options;
      options.faults.replyDelayMs = 100;
      auto controller = StartSim(options);
      LinkHarness h;
      h.onDecoded = stallOnAReport;
      ASSERT_EQ(h.Open(kCom), 1);
      h.Run([](ControllerProtocol& f) { f.SendProbe(); });
      ASSERT_TRUE(h.WaitForDecoded(0x40));

      std::atomic<size_t> queuedAtNotice{0};
      h.onTimeout = [&](ControllerProtocol& f, const Message& m) {
        if (c.letTheWorkerReadFirst) {
          EXPECT_TRUE(WaitUntil([&] { return f.link->ReceivedLength() > 0; }));
        }
        queuedAtNotice = f.link->ReceivedLength();
        h.HandleTimeoutAsTheProgramDoes(f, m);
      };
      h.Run([&](ControllerProtocol& f) {
        if (c.stallInsideAReceiveNotice) {
          // The report goes out before the job, so it is read first.
          controller->SendReport({1});
          f.SendReadClock();
        } else {
          f.SendReadClock();
          std::this_thread::sleep_for(600ms);
        }
      });
      ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
      ASSERT_TRUE(h.WaitForDecoded('G', 1, 3s));
      EXPECT_EQ(queuedAtNotice > 0, c.replyQueuedAtTheNotice);

      // The job after it only has to go out and be answered: a reply wait
      // that a loaded machine does not miss.
      LinkTiming generous = Timing();
      generous.replyTimeoutMs = 3000;
      SetTiming(generous);
      h.Run([](ControllerProtocol& f) {
        ASSERT_TRUE(f.link);
        EXPECT_TRUE(f.link->IsOpen()) << "the answered job closed the port";
        f.SendQueryStatus();
      });
      EXPECT_TRUE(h.WaitForDecoded('L', 1, 3s)) << "the job after it goes out";
      EXPECT_EQ(controller->CountReceived(0x27), 1u) << "the answered job went out once";
      EXPECT_EQ(h.Timeouts().size(), 1u);
    }();
  }
}

// Connected and idle, the engine's workers sleep until there is work: a job
// queued, a timer started, the port closed.
TEST_F(Engine, AnOpenIdlePortsWorkersDoNotWake) {
  UseReplyTimeout(200);
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(h.WaitForDecoded(0x40));
  // Let the job's last pause pass, then watch.
  std::this_thread::sleep_for(100ms);
  uint64_t before = 0;
  h.Run([&](ControllerProtocol& c) { before = c.link->engineWakeups(); });
  std::this_thread::sleep_for(400ms);
  h.Run([&](ControllerProtocol& c) {
    EXPECT_EQ(c.link->engineWakeups(), before);
    // Work still wakes them.
    c.SendReadClock();
  });
  EXPECT_TRUE(h.WaitForDecoded('G'));
}

TEST_F(Engine, EachJobGoesOutOnlyAfterThePauseThatFollowsTheOneBefore) {
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) {
    c.link->SetPacing(300);
    c.SendProbe();
    c.SendReadClock();
  });
  ASSERT_TRUE(h.WaitForDecoded('G'));
  const auto log = controller->Log();
  auto firstReply = std::find_if(log.begin(), log.end(),
                                 [](const auto& f) { return f.fromController && f.note.empty(); });
  auto second = std::find_if(log.begin(), log.end(), [](const auto& f) {
    return !f.fromController && f.note.empty() && f.bytes[3] == 0x27;
  });
  ASSERT_NE(firstReply, log.end());
  ASSERT_NE(second, log.end());
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(second->time - firstReply->time)
                .count(),
            300);
}

TEST_F(Engine, ClosingDropsQueuedJobsWithoutNotice) {
  sim::Options options;
  options.faults.silent = true;
  auto silent = StartSim(options);
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) {
    c.SendProbe();
    for (int k = 1; k <= 3; ++k) c.SendReadEntry(k);
  });
  ASSERT_TRUE(silent->WaitForReceived(0x20, 1, 2s));
  h.Run([](ControllerProtocol& c) {
    c.link->ClosePort();
    EXPECT_FALSE(c.link->Busy());
    EXPECT_EQ(c.SendReadEntry(1), 0) << "a closed port queues nothing";
  });
  EXPECT_EQ(LiveWorkerCount(), 0);
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(h.Timeouts().empty());
  EXPECT_EQ(silent->CountReceived(0x2A), 0u);
}

TEST_F(Engine, DirectSendWritesAtOnceAndLeavesTheQueueAlone) {
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) {
    EXPECT_EQ(c.SendRunEntry(5, 0), 1);
    EXPECT_FALSE(c.link->Busy());
    EXPECT_EQ(c.link->AwaitedReply(), 0u);
  });
  ASSERT_TRUE(controller->WaitForReceived(0x22, 1, 2s));
  EXPECT_EQ(controller->BytesReceived(), (Bytes{0xF1, 0x59, 0x00, 0x22, 0x05, 0x00, 0xF2}));
}

TEST_F(Engine, ADirectSendReturnsOnlyAfterItsPause) {
  LinkTiming timing;
  timing.directSendPauseMs = 300;
  SetTiming(timing);
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.SendRunEntry(5, 0), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  });
}

TEST_F(Engine, HeaderWithoutItsFrameIsLeftUntilTheFrameArrives) {
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  const uint8_t probe[] = {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2};
  TxJobHeader header{};
  header.byteSize = 8;
  header.frameLength = sizeof probe;
  header.replyTimeoutMs = 2000;
  header.expectedCode = 0x40;
  h.Run([&](ControllerProtocol& c) { c.link->AppendToJobQueueForTesting(&header, sizeof header); });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(controller->BytesReceived().empty());
  h.Run([&](ControllerProtocol& c) { c.link->AppendToJobQueueForTesting(probe, sizeof probe); });
  EXPECT_TRUE(h.WaitForDecoded(0x40));
}

TEST_F(Engine, TimeoutHandlerMayReleaseTheLinkWhoseWorkerWaitsForIt) {
  UseReplyTimeout(50);
  sim::Options options;
  options.faults.silent = true;
  auto silent = StartSim(options);
  LinkHarness h;
  h.onTimeout = [](ControllerProtocol& c, const Message&) { c.Disconnect(); };
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  h.Run([](ControllerProtocol& c) { EXPECT_FALSE(c.link); });
}

TEST_F(Engine, ClosingWhileAReceiveNoticeWaitsForABusyLoopCancelsIt) {
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([&](ControllerProtocol& c) {
    c.SendProbe();
    // The loop is busy here, so the receive worker's notice cannot be
    // handled: it waits, blocked, with the bytes already queued.
    ASSERT_TRUE(WaitUntil([&] { return c.link->ReceivedLength() >= 30; }));
    c.Disconnect();
    EXPECT_EQ(LiveWorkerCount(), 0);
  });
  EXPECT_EQ(h.CountDecoded(0x40), 0u);
}

TEST_F(Engine, UnpluggedControllerStillEndsTheJobWithATimeout) {
  UseReplyTimeout(300);
  auto controller = StartSim();
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(h.WaitForDecoded(0x40));
  controller->HangUp();
  h.Run([](ControllerProtocol& c) { c.SendReadEntry(1); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  EXPECT_EQ(h.Timeouts()[0].message.lParam, 'J');
  h.Run([](ControllerProtocol& c) { EXPECT_FALSE(c.link->IsOpen()); });
}

TEST_F(Engine, GarbageAndBadChecksumsAreSkippedAndTheGoodReplyStillFound) {
  sim::Options options;
  options.faults.garbageBeforeReply = 5;
  auto controller = StartSim(options);
  LinkHarness h;
  ASSERT_EQ(h.Open(kCom), 1);
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(h.WaitForDecoded(0x40));
  // The five foreign bytes, written at once, go in one step.
  EXPECT_EQ(h.CountDecoded(0), 1u);

  UseReplyTimeout(300);
  sim::Faults bad;
  bad.badChecksum = true;
  controller->SetFaults(bad);
  h.Run([](ControllerProtocol& c) { c.SendReadClock(); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  EXPECT_EQ(h.CountDecoded('G'), 0u);
  EXPECT_EQ(h.Timeouts()[0].message.lParam, 'G');
}
