// A manual-reset event: stays signalled until Reset, wakes every waiter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until signalled or the deadline passes; true when signalled.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  bool WaitFor(std::chrono::milliseconds timeout);
  void Wait();

 private:
  mutable std::mutex lock_;
  std::condition_variable signalled_;
  bool set_ = false;
};
