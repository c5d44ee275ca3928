// SPDX-License-Identifier: MIT
#include "manual_reset_event.h"

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
  }
  signalled_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  // Leaves cancelled_ alone. A waiter that Set has woken but that has not yet looked again goes
  // back to sleep if this runs first.
  set_ = false;
}

void ManualResetEvent::Cancel() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
  }
  signalled_.notify_all();
}

bool ManualResetEvent::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  // The condition is tested before sleeping, so an earlier Set returns at once; at the deadline
  // its current value is the result.
  return signalled_.wait_until(guard, deadline, [&] { return set_ || cancelled_; });
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) {
  return WaitUntil(std::chrono::steady_clock::now() + timeout);
}

void ManualResetEvent::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  signalled_.wait(guard, [&] { return set_ || cancelled_; });
}
