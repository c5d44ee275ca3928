// SPDX-License-Identifier: MIT
// The controller's sending side. Answers are queued with the earliest time
// they may start and go out in order, byte by byte at the line rate when the
// line is paced.
//
// Threads: any thread pushes; one transmit thread of its own writes. A push
// never waits for the line. Waits: for the next item or for its start time on
// a condition variable that Stop() wakes; between paced bytes an absolute
// sleep of one byte time at most; each write is bounded by the write function.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_log.h"
#include "line_pacing.h"

namespace sim {

struct Segment {
  std::vector<uint8_t> bytes;
  std::string note;  // for the log
};

struct Outgoing {
  std::vector<Segment> segments;  // sent back to back, logged one by one
  SteadyTime notBefore;
  bool hangUpAfter = false;  // the line is closed once these bytes are out
};

class Transmitter {
 public:
  using WriteFunction = std::function<bool(const uint8_t* data, size_t n)>;

  Transmitter(std::chrono::nanoseconds byteTime, WriteFunction write, FrameLog& log,
              std::function<void()> hangUp);
  ~Transmitter();
  Transmitter(const Transmitter&) = delete;
  Transmitter& operator=(const Transmitter&) = delete;

  void Push(Outgoing item);
  // Nothing queued and nothing being sent.
  bool Idle() const;
  // Ends the thread; queued items are dropped. Safe to call twice.
  void Stop();

 private:
  void Run();
  void Send(const Outgoing& item, SteadyTime start);

  const std::chrono::nanoseconds byteTime_;
  const WriteFunction write_;
  FrameLog& log_;
  const std::function<void()> hangUp_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Outgoing> queue_;
  bool busy_ = false;
  std::atomic<bool> stopping_{false};
  SteadyTime lineFree_{};  // transmit thread only
  std::thread thread_;
};

}  // namespace sim
