// SPDX-License-Identifier: MIT
// Hundreds of open/close cycles while the simulator streams reports and a
// time-out handler closes the port its own worker waits on. It must finish,
// leave no worker behind, and stay clean under the thread and address
// sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "controller_sim.h"
#include "link_harness.h"
#include "link_timing.h"
#include "worker_reaper.h"

using namespace std::chrono_literals;

TEST(Stress, OpenCloseCyclesWithStreamingRepliesAndClosingTimeoutHandlers) {
  LinkTiming timing;
  timing.replyTimeoutMs = 3;
  SetTiming(timing);
  TempPortDir dir;
  sim::Options options;
  options.streamReportsEveryMs = 1;
  options.faults.dropEvery = 2;  // every other reply never comes: time-outs
  std::string error;
  auto controller = sim::ControllerSim::Start(dir.path(), 4, options, &error);
  ASSERT_TRUE(controller) << error;

  LinkHarness h;
  std::mt19937 random(12345);
  int timeoutCloses = 0;
  h.onTimeout = [&](ControllerProtocol& c, const Message&) {
    ++timeoutCloses;
    // Alternate the two ways a handler ends a link: close, or release it.
    if (timeoutCloses % 2) {
      c.link->AbandonJob();
      c.link->ClosePort();
    } else {
      c.Disconnect();
    }
  };

  constexpr int kCycles = 300;
  int opened = 0;
  for (int i = 0; i < kCycles; ++i) {
    const int pick = static_cast<int>(random() % 4);
    h.Run([&](ControllerProtocol& c) {
      if (!c.link || pick == 0) c.CreateLink();
      c.link->SetTarget(LinkTarget::Serial(4));
      if (c.link->OpenPort(&h.loop) == 1) ++opened;
      // Half the replies never come, so time-out handlers close ports while
      // other replies and reports are still arriving.
      c.SendProbe();
      c.SendReadEntry(1 + i % 40);
    });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    h.Run([&](ControllerProtocol& c) {
      if (pick == 1)
        c.Disconnect();
      else if (c.link)
        c.link->ClosePort();
    });
  }
  h.Run([](ControllerProtocol& c) { c.Disconnect(); });
  EXPECT_EQ(opened, kCycles);
  EXPECT_GT(h.Decoded().size(), 0u);
  EXPECT_TRUE(WaitUntil([] {
    JoinFinishedWorkers();
    return LiveWorkerCount() == 0;
  }));
  // The point of the exercise: handlers did close ports under their workers.
  h.Run([&](ControllerProtocol&) { EXPECT_GT(timeoutCloses, 0); });
  std::printf("cycles %d, closed by time-out handlers %d, notices decoded %zu\n", kCycles,
              timeoutCloses, h.Decoded().size());
  SetTiming(LinkTiming{});
}
