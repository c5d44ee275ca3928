// SPDX-License-Identifier: MIT
// The controller's real-time clock: seven bytes (year-2000, month, day,
// weekday with Sunday = 1, hour, minute, second) that keep running from the
// moment they were set.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "frames.h"

namespace sim {

using ClockBytes = std::array<uint8_t, frames::kClockBytes>;
using SteadyTime = std::chrono::steady_clock::time_point;

// The clock bytes after `seconds` more seconds. Values that are no date (the
// utility's year 0 month 0 preset) still tick: an unknown month counts 31 days,
// a weekday outside 1..7 stays as it is.
ClockBytes AdvanceClock(ClockBytes clock, uint64_t seconds);

// The host's local date and time as clock bytes.
ClockBytes HostLocalClock();

class RunningClock {
 public:
  RunningClock(const ClockBytes& clock, SteadyTime at) : base_(clock), setAt_(at) {}

  // Any seven bytes are taken as they come; setting restarts the second.
  void Set(const ClockBytes& clock, SteadyTime at) {
    base_ = clock;
    setAt_ = at;
  }
  ClockBytes Read(SteadyTime now) const;

 private:
  ClockBytes base_;
  SteadyTime setAt_;
};

}  // namespace sim
