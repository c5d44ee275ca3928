// SPDX-License-Identifier: MIT
// A locked first-in, first-out byte queue whose held bytes always start at the
// beginning of one contiguous block, so a consumer can parse them in place.
//
// Thread safety: every operation takes the buffer's own lock for its whole
// duration. Data() stays valid only until the next Append (which may move the
// block) or removal; whoever parses in place must keep appenders out meanwhile.
// A consumer may sleep in WaitLongerThan until an append; WakeWaiters makes
// it look at its stop condition again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

class ByteQueue {
 public:
  static constexpr size_t kGranule = 8192;

  ByteQueue() = default;
  virtual ~ByteQueue();
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  // Adds n bytes at the back. Returns n, or 0 (holding the old bytes intact)
  // when they would pass the limit or the system cannot give a larger block.
  size_t Append(const void* source, size_t n);
  // The most bytes the buffer holds at once; unlimited at construction.
  void SetLimit(size_t maxBytes);
  // Removes min(n, Length()) bytes from the front; returns how many.
  size_t Consume(size_t n);
  // Removes the first byte into *destination; 0 when empty.
  int TakeByte(uint8_t* destination);
  // Copies up to n bytes from the front without removing them; returns how
  // many. Safe while another thread appends, unlike reading through Data().
  size_t CopyFront(void* destination, size_t n) const;
  const uint8_t* Data() const;
  size_t Length() const;
  // Empties the buffer; keeps at least one granule allocated.
  void Reset();

  // Blocks until more than `length` bytes are held or `stop()` holds (looked
  // at under the buffer's lock, after every append and every WakeWaiters).
  // False when it ended because of `stop`.
  bool WaitLongerThan(size_t length, const std::function<bool()>& stop);
  // Whoever sets a waiter's stop condition calls this afterwards.
  void WakeWaiters();

  size_t Capacity() const;

 private:
  bool GrowTo(size_t required);  // lock held

  mutable std::mutex lock_;
  std::condition_variable appended_;
  uint8_t* blockStart_ = nullptr;
  uint8_t* dataEnd_ = nullptr;
  size_t capacity_ = 0;
  size_t limit_ = SIZE_MAX;
};
