// SPDX-License-Identifier: MIT
// A manual-reset event: stays signalled until Reset, wakes every waiter.
// Cancel() is sticky: Reset does not undo it, so a worker that resets an
// event just after its port began closing still finds its wait released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class ManualResetEvent {
 public:
  void Set();
  void Reset();
  void Cancel();
  // Waits until signalled (or cancelled) or the deadline passes; true when
  // signalled or cancelled.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  bool WaitFor(std::chrono::milliseconds timeout);
  void Wait();

 private:
  mutable std::mutex lock_;
  std::condition_variable signalled_;
  bool set_ = false;
  bool cancelled_ = false;
};
