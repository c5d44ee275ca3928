// SPDX-License-Identifier: MIT
#include "session_timing.h"

#include <mutex>

namespace {
// Held while `current` is copied or replaced, so a reader gets one whole timing, never a mix of
// two.
std::mutex timingLock;
SessionTiming current;
}  // namespace

SessionTiming SessionTimes() {
  std::lock_guard<std::mutex> guard(timingLock);
  return current;
}

void SetSessionTiming(const SessionTiming& timing) {
  std::lock_guard<std::mutex> guard(timingLock);
  current = timing;
}
