// SPDX-License-Identifier: MIT
#include "background_writer.h"

#include <chrono>

#include "serial_link.h"

BackgroundWriter::BackgroundWriter(SerialLink& port, Written written)
    : port_(port), written_(std::move(written)), thread_([this] { Run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set under the lock, or Run could test its predicate, miss the change and sleep through the
    // notify.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackgroundWriter::Write(std::span<const uint8_t> block, unsigned pauseMs) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(Block{std::vector<uint8_t>(block.begin(), block.end()), pauseMs});
  }
  wake_.notify_all();
}

size_t BackgroundWriter::Pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size() + (writing_ ? 1 : 0);
}

void BackgroundWriter::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(queue_.front().pauseMs);
    // A Write during the pause wakes this too, but the predicate tests only stopping_, so the
    // pause still runs its full length.
    if (wake_.wait_until(guard, due, [this] { return stopping_; })) return;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    // Set in the same locked stretch as the pop, so Pending counts the block without a gap.
    writing_ = true;
    guard.unlock();
    const size_t taken = port_.WriteBytes(block.bytes.data(), block.bytes.size());
    guard.lock();
    writing_ = false;
    // Released first because written_ may call Write or Pending, which take this non-recursive
    // mutex.
    guard.unlock();
    if (written_) written_(taken, block.bytes.size());
    guard.lock();
  }
}
