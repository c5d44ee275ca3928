// SPDX-License-Identifier: MIT
// A pseudo-terminal moves bytes at once; a real line needs 10 bit times a byte
// (start, 8 data, stop). This models both directions of such a line.
#pragma once

#include <algorithm>
#include <chrono>

#include "running_clock.h"

namespace sim {

class LinePacing {
 public:
  explicit LinePacing(unsigned lineRate) : lineRate_(lineRate) {}

  bool Paced() const { return lineRate_ > 0; }
  std::chrono::nanoseconds ByteTime() const {
    return Paced() ? std::chrono::nanoseconds(10'000'000'000LL / lineRate_)
                   : std::chrono::nanoseconds(0);
  }
  // When a byte read at `readAt` has finished arriving: bytes that came in one
  // burst arrive one after another, each a byte time after the previous one.
  SteadyTime Arrived(SteadyTime readAt) {
    if (!Paced()) return readAt;
    inboundFree_ = std::max(inboundFree_, readAt) + ByteTime();
    return inboundFree_;
  }

 private:
  unsigned lineRate_;
  SteadyTime inboundFree_{};
};

// Sleeps until an absolute point of the steady clock (CLOCK_MONOTONIC on
// Linux), so a run of deadlines does not drift by the time spent in between.
void SleepUntil(SteadyTime deadline);

}  // namespace sim
