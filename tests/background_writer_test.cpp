// SPDX-License-Identifier: MIT
// The background writer against the controller simulator's boot loader and a
// pseudo-terminal that nobody reads: order, pauses, a caller that never waits
// for the wire, and closing or destroying while a block is stuck.
#include "background_writer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "loop_thread.h"
#include "pseudo_terminal.h"
#include "serial_link.h"
#include "worker_reaper.h"

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kCom = 6;
const Bytes kBootEntry = {0xFE, 0xC0, 0x40, 0xFD};

// A boot-loader block: two length bytes, high first, then `payload` bytes.
Bytes Block(size_t payload, uint8_t seed) {
  Bytes block{static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload)};
  for (size_t i = 0; i < payload; ++i) block.push_back(static_cast<uint8_t>(seed + i));
  return block;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What `written` reported, and on which thread.
class Reports {
 public:
  struct Report {
    size_t written;
    size_t count;
    std::thread::id thread;
  };
  BackgroundWriter::Written Recorder() {
    return [this](size_t written, size_t count) {
      std::lock_guard<std::mutex> guard(lock_);
      reports_.push_back({written, count, std::this_thread::get_id()});
    };
  }
  std::vector<Report> All() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }
  size_t Count() const { return All().size(); }

 private:
  mutable std::mutex lock_;
  std::vector<Report> reports_;
};

class BackgroundWriterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    port.ClosePort();
    EXPECT_TRUE(WaitUntil([] {
      JoinFinishedWorkers();
      return LiveWorkerCount() == 0;
    }));
  }

  std::unique_ptr<sim::ControllerSim> StartSim(sim::Options options = {}) {
    std::string error;
    auto controller = sim::ControllerSim::Start(dir.path(), kCom, options, &error);
    EXPECT_TRUE(controller) << error;
    return controller;
  }

  void OpenPort() {
    port.SetTarget(LinkTarget::Serial(kCom));
    ASSERT_EQ(port.OpenPort(nullptr), SerialLink::kOpened) << port.lastError();
  }

  TempPortDir dir;
  SerialLink port;
  Reports reports;
};

}  // namespace

TEST_F(BackgroundWriterTest, BlocksGoOutInTheOrderQueuedEachAfterItsPause) {
  auto controller = StartSim();
  ASSERT_TRUE(controller);
  OpenPort();
  const Bytes block0 = Block(3, 0x41), block1 = Block(300, 0x00), block2 = Block(1, 0x44);
  {
    BackgroundWriter writer(port, reports.Recorder());
    const auto start = Clock::now();
    writer.Write(kBootEntry, 0);
    // The longest pause first: the blocks behind it wait for their turn.
    writer.Write(block0, 100);
    writer.Write(block1, 0);
    writer.Write(block2, 1);
    EXPECT_GE(writer.Pending(), 3u);
    ASSERT_TRUE(WaitUntil([&] { return reports.Count() == 4; }));
    EXPECT_GE(Clock::now() - start, 101ms);
    EXPECT_EQ(writer.Pending(), 0u);
  }

  const std::vector<Reports::Report> all = reports.All();
  const size_t sizes[] = {kBootEntry.size(), block0.size(), block1.size(), block2.size()};
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].count, sizes[i]);
    EXPECT_EQ(all[i].written, sizes[i]);
    EXPECT_NE(all[i].thread, std::this_thread::get_id());
  }
  const Bytes image = Joined({block0, block1, block2});
  EXPECT_TRUE(WaitUntil([&] { return controller->FirmwareReceived() == image; }));
  EXPECT_EQ(controller->BytesReceived(), Joined({kBootEntry, image}));
}

// The simulator paces its line at 9600 bit/s and answers a block once its last
// byte would have arrived: 2048 bytes take 2.13 s on the wire.
TEST_F(BackgroundWriterTest, WriteReturnsAtOnceWhileTheBlockIsOnTheWire) {
  sim::Options options;
  options.lineRate = 9600;
  auto controller = StartSim(options);
  ASSERT_TRUE(controller);
  OpenPort();
  ASSERT_EQ(port.WriteBytes(kBootEntry.data(), kBootEntry.size()), kBootEntry.size());
  ASSERT_TRUE(WaitUntil([&] { return port.ReceivedLength() == 1; }));
  port.TakeReceived();

  const Bytes block = Block(2046, 0x30);
  const auto wireTime = std::chrono::microseconds(block.size() * 10 * 1'000'000 / 9600);
  BackgroundWriter writer(port, reports.Recorder());
  const auto start = Clock::now();
  writer.Write(block, 1);
  EXPECT_LT(Clock::now() - start, 50ms);

  ASSERT_TRUE(WaitUntil([&] { return port.ReceivedLength() == 1; }, 10s));
  EXPECT_GE(Clock::now() - start, wireTime);
  EXPECT_EQ(port.TakeReceived(), Bytes{sim::kBootAck});
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.All()[0].written, block.size());
  EXPECT_NE(reports.All()[0].thread, std::this_thread::get_id());
}

// Nobody reads the other side: the line takes about 20 KiB and then the
// write waits for room, its own time-out minutes away (2 ms a byte).
TEST_F(BackgroundWriterTest, DestroyedRightAfterClosePortWhileABlockIsStuckItReturnsPromptly) {
  std::string error, link;
  auto pty = sim::PseudoTerminal::Open(&error);
  ASSERT_TRUE(pty) << error;
  ASSERT_TRUE(sim::CreatePortLink(dir.path(), kCom, pty->SlavePath(), &link, &error)) << error;
  OpenPort();

  const Bytes stuck(256 * 1024, 0x5A);
  auto writer = std::make_unique<BackgroundWriter>(port, reports.Recorder());
  // Should an assertion leave early, the port closes before the writer goes,
  // or its destructor would wait out the stuck write.
  struct CloseFirst {
    SerialLink& port;
    ~CloseFirst() { port.ClosePort(); }
  } closeFirst{port};
  auto start = Clock::now();
  writer->Write(stuck, 0);
  EXPECT_LT(Clock::now() - start, 50ms);
  // Queued behind the stuck one, and dropped at destruction.
  writer->Write(Block(10, 0), 60'000);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(reports.Count(), 0u) << "the line took the whole block: the test proves nothing";
  EXPECT_EQ(writer->Pending(), 2u);

  start = Clock::now();
  port.ClosePort();
  writer.reset();
  EXPECT_LT(Clock::now() - start, 2s);
  const std::vector<Reports::Report> all = reports.All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].count, stuck.size());
  EXPECT_LT(all[0].written, stuck.size());
}

TEST_F(BackgroundWriterTest, ABlockWrittenWhileThePortIsClosedIsReportedWithNothingTaken) {
  BackgroundWriter writer(port, reports.Recorder());
  writer.Write(Block(5, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return reports.Count() == 1; }));
  EXPECT_EQ(reports.All()[0].written, 0u);
  EXPECT_EQ(reports.All()[0].count, 7u);
}
