// SPDX-License-Identifier: MIT
#include "byte_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Checks ByteQueue, a first-in first-out byte store whose memory grows in steps of 8192 bytes.
// Bytes enter through Append, which returns how many it took, are looked at through Data or
// CopyFront, and leave from the front through Consume or TakeByte. The single-threaded tests pin
// sizes, order and refusals, where a refused Append takes nothing. The last two share one queue
// between threads: one checks that copies stay whole, the other that a sleeping reader wakes on
// growth or on its stop condition.
TEST(SafeBuffer, GrowsInWholeGranules) {
  const std::vector<uint8_t> bytes(16384, 0xAB);
  struct Case {
    const char* name;
    std::vector<size_t> appends;
    size_t capacity;
  } cases[] = {
      {"8191 bytes fit one granule", {8191}, 8192},
      {"8192 bytes still fit", {8191, 1}, 8192},
      {"the next byte grows to two", {8191, 1, 1}, 16384},
      {"8193 at once take two", {8193}, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteQueue buffer;
    size_t total = 0;
    for (size_t n : c.appends) {
      EXPECT_EQ(buffer.Append(bytes.data(), n), n);
      total += n;
    }
    EXPECT_EQ(buffer.Length(), total);
    EXPECT_EQ(buffer.Capacity(), c.capacity);
  }
}

TEST(SafeBuffer, GrowthKeepsHeldBytesInOrder) {
  ByteQueue buffer;
  std::vector<uint8_t> expected;
  for (int i = 0; i < 20000; ++i) {
    // Since 7 is odd, the values run through all 256 before repeating, so a byte lost or doubled
    // while the block grows shows up as a mismatch.
    const uint8_t b = static_cast<uint8_t>(i * 7);
    buffer.Append(&b, 1);
    expected.push_back(b);
  }
  ASSERT_EQ(buffer.Length(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Length()), expected);
}

TEST(SafeBuffer, ConsumeRemovesFromTheFrontAndRestartsAtTheBlockStart) {
  ByteQueue buffer;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  buffer.Append(bytes, 5);
  EXPECT_EQ(buffer.Consume(0), 0u);
  EXPECT_EQ(buffer.Consume(2), 2u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + 3),
            (std::vector<uint8_t>{3, 4, 5}));
  // Taken after the partial removal, so the drained queue has to hand out the same address as the
  // partly consumed one did.
  const uint8_t* start = buffer.Data();
  // Asking for more than is held removes the three that are left and returns that count.
  EXPECT_EQ(buffer.Consume(100), 3u);
  EXPECT_EQ(buffer.Length(), 0u);
  buffer.Append(bytes, 1);
  EXPECT_EQ(buffer.Data(), start);
  EXPECT_EQ(buffer.Data()[0], 1);
}

TEST(SafeBuffer, TakeByteTakesTheFirstAndKeepsTheRest) {
  ByteQueue buffer;
  // A marker value: TakeByte on an empty queue must return 0 and leave it untouched.
  uint8_t out = 0x55;
  EXPECT_EQ(buffer.TakeByte(&out), 0);
  EXPECT_EQ(out, 0x55);
  const uint8_t bytes[] = {7, 8, 9};
  buffer.Append(bytes, 3);
  EXPECT_EQ(buffer.TakeByte(&out), 1);
  EXPECT_EQ(out, 7);
  ASSERT_EQ(buffer.Length(), 2u);
  EXPECT_EQ(buffer.Data()[0], 8);
  EXPECT_EQ(buffer.Data()[1], 9);
}

TEST(SafeBuffer, ResetOnAnUnusedBufferAllocatesOneEmptyGranule) {
  ByteQueue buffer;
  EXPECT_EQ(buffer.Data(), nullptr);
  buffer.Reset();
  EXPECT_NE(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Length(), 0u);
  EXPECT_EQ(buffer.Capacity(), 8192u);
}

TEST(SafeBuffer, RefusedGrowthKeepsTheHeldBytes) {
  ByteQueue buffer;
  const uint8_t bytes[] = {1, 2, 3};
  // Only three bytes stand behind the pointer, so the huge request below must be refused before
  // anything is copied.
  buffer.Append(bytes, 3);
  // More than the address space can map: the page allocator says no.
  EXPECT_EQ(buffer.Append(bytes, SIZE_MAX / 2), 0u);
  ASSERT_EQ(buffer.Length(), 3u);
  EXPECT_EQ(buffer.Data()[2], 3);
}

TEST(SafeBuffer, ALimitRefusesWhatWouldPassItAndKeepsWhatIsHeld) {
  ByteQueue buffer;
  buffer.SetLimit(10);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(buffer.Append(bytes, 6), 6u);
  // Refused whole: 6 + 5 = 11 passes 10, and the four bytes that would still fit are not taken.
  EXPECT_EQ(buffer.Append(bytes + 6, 5), 0u) << "eleven bytes would pass the limit";
  ASSERT_EQ(buffer.Length(), 6u);
  EXPECT_EQ(buffer.Data()[5], 6);
  EXPECT_EQ(buffer.Append(bytes + 6, 4), 4u) << "up to the limit is taken";
  EXPECT_EQ(buffer.Length(), 10u);
  EXPECT_EQ(buffer.Consume(3), 3u);
  EXPECT_EQ(buffer.Append(bytes, 3), 3u) << "room made by a removal is usable again";
  EXPECT_EQ(buffer.Length(), 10u);
}

TEST(SafeBuffer, ConcurrentAppendAndCopyFrontNeverTear) {
  ByteQueue buffer;
  std::thread producer([&] {
    std::vector<uint8_t> chunk(100);
    for (int i = 0; i < 2000; ++i) {
      for (auto& b : chunk) b = static_cast<uint8_t>(i);
      buffer.Append(chunk.data(), chunk.size());
    }
  });
  size_t taken = 0;
  uint8_t front[100];
  while (taken < 2000) {
    // Only this thread removes bytes and appends go to the end, so the 100 bytes just copied are
    // still the ones Consume drops.
    if (buffer.CopyFront(front, 100) == 100) {
      for (uint8_t b : front) ASSERT_EQ(b, static_cast<uint8_t>(taken));
      buffer.Consume(100);
      ++taken;
    }
  }
  producer.join();
  EXPECT_EQ(buffer.Length(), 0u);
}

TEST(SafeBuffer, AWaiterSleepsUntilAnAppendOrItsStopCondition) {
  ByteQueue buffer;
  buffer.Append("ab", 2);
  std::atomic<bool> stop{false};
  std::atomic<int> woke{0};
  std::atomic<bool> grew{false};
  std::thread waiter([&] {
    // The result is stored before the counter rises, so whoever sees woke at 1 can read grew.
    grew = buffer.WaitLongerThan(2, [&] { return stop.load(); });
    ++woke;
    buffer.WaitLongerThan(3, [&] { return stop.load(); });
    ++woke;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woke, 0) << "two bytes held is not more than two";
  buffer.Append("c", 1);
  while (woke < 1) std::this_thread::yield();
  EXPECT_TRUE(grew);
  // The flag must be set before the wake-up, or the waiter could find its condition still false
  // and sleep on.
  stop = true;
  buffer.WakeWaiters();
  waiter.join();
  EXPECT_EQ(woke, 2);
  EXPECT_FALSE(buffer.WaitLongerThan(100, [] { return true; }));
}
