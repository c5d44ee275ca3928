// SPDX-License-Identifier: MIT
// Writes byte blocks to a serial port on a thread of its own, so that the
// caller never waits for the wire: a firmware block of 256 bytes holds a
// 9600 bit/s line for over a quarter of a second.
//
// Concurrency:
// - Write and Pending may run on any thread. Write copies the block into the
//   queue and returns at once; it never waits for a write.
// - The writer thread is the queue's only consumer. It sleeps until a block
//   is queued or the writer is destroyed, pauses the block's pauseMs, then
//   writes it with one SerialLink::WriteBytes call and reports it through
//   `written`, both outside the queue's lock. Blocks go out one at a time, in
//   the order queued.
// - `written` runs on the writer thread. It may call Write and Pending. It
//   must not destroy the writer, nor wait for a thread that may be destroying
//   it (the destructor waits for it to return).
// - The destructor stops and joins the thread. It cuts a pause short and
//   drops every block not yet being written, without reporting them; a write
//   in progress is waited for, bounded by its time-out. ClosePort on the port
//   ends such a write at once, so close first to destroy without delay.
// - The port must outlive the writer; it may be closed and opened again
//   meanwhile (a block written while it is closed reports 0 bytes).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class SerialLink;

class BackgroundWriter {
 public:
  // Called on the writer's thread after each block: bytes the port took, bytes asked.
  using Written = std::function<void(size_t written, size_t count)>;

  BackgroundWriter(SerialLink& port, Written written);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Queues a copy of the block; it is written after a pause of `pauseMs`,
  // counted from when the block before it is done (or from now, when none
  // is pending).
  void Write(std::span<const uint8_t> block, unsigned pauseMs);
  // Blocks queued or being written. A block stops counting when its write
  // returns, just before it is reported.
  size_t Pending() const;

 private:
  struct Block {
    std::vector<uint8_t> bytes;
    unsigned pauseMs;
  };

  void Run();

  SerialLink& port_;
  const Written written_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Block> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};
