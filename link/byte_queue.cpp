// SPDX-License-Identifier: MIT
#include "byte_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

// Blocks come straight from the page allocator: a queue that grows to megabytes
// during a firmware upload hands them back to the system when it shrinks.
uint8_t* MapBlock(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void UnmapBlock(uint8_t* block, size_t size) {
  if (block) munmap(block, size);
}

size_t RoundUpToGranule(size_t n) {
  return (n + ByteQueue::kGranule - 1) / ByteQueue::kGranule * ByteQueue::kGranule;
}

}  // namespace

ByteQueue::~ByteQueue() { UnmapBlock(blockStart_, capacity_); }

bool ByteQueue::GrowTo(size_t required) {
  if (required <= capacity_ && blockStart_) return true;
  if (required > SIZE_MAX / 2) return false;
  const size_t held = static_cast<size_t>(dataEnd_ - blockStart_);
  // At least doubled: growing by a granule at a time would copy what is held
  // once per granule, quadratic in a queue that keeps filling.
  const size_t doubled = std::min(capacity_, SIZE_MAX / 4) * 2;
  const size_t newCapacity = RoundUpToGranule(std::max(required == 0 ? 1 : required, doubled));
  uint8_t* block = MapBlock(newCapacity);
  if (!block) return false;
  if (held) std::memcpy(block, blockStart_, held);
  UnmapBlock(blockStart_, capacity_);
  blockStart_ = block;
  dataEnd_ = block + held;
  capacity_ = newCapacity;
  return true;
}

size_t ByteQueue::Append(const void* source, size_t n) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    const size_t held = static_cast<size_t>(dataEnd_ - blockStart_);
    if (n > SIZE_MAX - held || held + n > limit_) return 0;
    if (!GrowTo(held + n)) return 0;
    if (n) std::memcpy(dataEnd_, source, n);
    dataEnd_ += n;
  }
  appended_.notify_all();
  return n;
}

void ByteQueue::SetLimit(size_t maxBytes) {
  std::lock_guard<std::mutex> guard(lock_);
  limit_ = maxBytes;
}

size_t ByteQueue::Consume(size_t n) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t held = static_cast<size_t>(dataEnd_ - blockStart_);
  const size_t removed = n < held ? n : held;
  if (removed) {
    std::memmove(blockStart_, blockStart_ + removed, held - removed);
    dataEnd_ -= removed;
  }
  return removed;
}

int ByteQueue::TakeByte(uint8_t* destination) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t held = static_cast<size_t>(dataEnd_ - blockStart_);
  if (held == 0) return 0;
  *destination = blockStart_[0];
  std::memmove(blockStart_, blockStart_ + 1, held - 1);
  dataEnd_ -= 1;
  return 1;
}

size_t ByteQueue::CopyFront(void* destination, size_t n) const {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t held = static_cast<size_t>(dataEnd_ - blockStart_);
  const size_t copied = n < held ? n : held;
  if (copied) std::memcpy(destination, blockStart_, copied);
  return copied;
}

const uint8_t* ByteQueue::Data() const {
  std::lock_guard<std::mutex> guard(lock_);
  return blockStart_;
}

size_t ByteQueue::Length() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<size_t>(dataEnd_ - blockStart_);
}

void ByteQueue::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!blockStart_) GrowTo(kGranule);
  dataEnd_ = blockStart_;
}

size_t ByteQueue::Capacity() const {
  std::lock_guard<std::mutex> guard(lock_);
  return capacity_;
}

bool ByteQueue::WaitLongerThan(size_t length, const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> guard(lock_);
  appended_.wait(guard,
                 [&] { return stop() || static_cast<size_t>(dataEnd_ - blockStart_) > length; });
  return !stop();
}

void ByteQueue::WakeWaiters() {
  // Taking the lock orders this after a waiter's look at its condition, so
  // a stop set before this call is never missed.
  { std::lock_guard<std::mutex> guard(lock_); }
  appended_.notify_all();
}
