// The notice loop of the headless modes: notices run in arrival order on the
// thread that runs the loop, and a synchronous call never run is released.
#include "headless_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(HeadlessLoop, RunsPostedAndSynchronousNoticesInOrderOnTheCallersThread) {
  std::vector<uintptr_t> seen;
  std::vector<std::thread::id> threads;
  HeadlessLoop loop([&](const Message& m) {
    seen.push_back(m.wParam);
    threads.push_back(std::this_thread::get_id());
  });
  bool delivered = false;
  std::thread worker([&] {
    loop.Post(Message{1, 10});
    auto call = std::make_shared<SyncCall>(Message{1, 20});
    loop.QueueSync(call);
    delivered = call->Wait();
    loop.Post(Message{1, 30});
  });
  EXPECT_TRUE(loop.RunUntil([&] { return seen.size() == 3; }, 10s));
  worker.join();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(seen, (std::vector<uintptr_t>{10, 20, 30}));
  for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(HeadlessLoop, GivesUpAtTheLimitAndReleasesAWaitingWorkerWhenItGoes) {
  bool delivered = true;
  std::thread worker;
  {
    HeadlessLoop loop([](const Message&) {});
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 20ms));
    auto call = std::make_shared<SyncCall>(Message{1, 1});
    worker = std::thread([&delivered, call] { delivered = call->Wait(); });
    loop.QueueSync(call);
  }
  worker.join();
  EXPECT_FALSE(delivered);
}

// A link that notifies without pause (a line full of noise) must not keep
// the loop past its limit: the limit is looked at between notices too, not
// only when none waits.
TEST(HeadlessLoop, AStreamOfNoticesDoesNotOutlastTheLimit) {
  size_t handled = 0;
  HeadlessLoop loop([&](const Message&) {
    ++handled;
    std::this_thread::sleep_for(1ms);
  });
  // Three seconds' worth of notices, all waiting before the loop runs.
  for (int i = 0; i < 3000; ++i) loop.Post(Message{1, 0});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 100ms));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 1s) << handled << " notices handled";
  EXPECT_GT(handled, 0u);
}
