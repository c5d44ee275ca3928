// SPDX-License-Identifier: MIT
#include "link_timing.h"

#include <mutex>

namespace {
std::mutex timingLock;
LinkTiming current;
}  // namespace

LinkTiming Timing() {
  std::lock_guard<std::mutex> guard(timingLock);
  // The copy is made before the guard lets go, so no caller gets a half-replaced timing.
  return current;
}

void SetTiming(const LinkTiming& timing) {
  std::lock_guard<std::mutex> guard(timingLock);
  current = timing;
}
