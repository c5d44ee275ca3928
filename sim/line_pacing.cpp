// SPDX-License-Identifier: MIT
#include "line_pacing.h"

#include <time.h>

#include <cerrno>

namespace sim {

// Splits the deadline into the seconds and nanoseconds clock_nanosleep takes, and after a signal
// sleeps again towards the same absolute time; a deadline already past returns at once.
void SleepUntil(SteadyTime deadline) {
  static_assert(std::chrono::steady_clock::is_steady);
  const auto since = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec at{};
  at.tv_sec = static_cast<time_t>(seconds.count());
  at.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - seconds).count());
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace sim
