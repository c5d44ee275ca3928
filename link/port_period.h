// SPDX-License-Identifier: MIT
// The state of one open period of a port: what its three workers share with
// the port and may still touch after the port object is gone.
//
// Stop() is the single way a period ends: it sets `stopping`, wakes every
// blocking wait of the period (the wake descriptor for poll and writes, the
// three events, the pause condition) and cancels synchronous notices that
// have not started. The send worker's wait on the job queue belongs to the
// queue; the port wakes it right after Stop().
// Every worker checks `stopping` after each wait, and the receive worker
// after taking the receive lock, before it touches its port. The receive lock
// is never held across a wait for a notice.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "manual_reset_event.h"
#include "notify.h"

struct PortPeriod {
  PortPeriod();
  ~PortPeriod();
  PortPeriod(const PortPeriod&) = delete;
  PortPeriod& operator=(const PortPeriod&) = delete;

  // Unique and increasing across the process, never 0.
  const uint64_t generation;

  bool Valid() const { return wakeFd >= 0; }
  void Stop();
  bool Stopping() const { return stopping.load(); }
  // Pauses unless the period stops first; false when it stopped.
  bool SleepFor(unsigned ms);

  enum class Notice { kReceive, kTimeout };
  // Hands the message to the target and waits until it has been handled.
  // False when the period stopped before or during the wait: the caller
  // must then leave without touching its port.
  bool DeliverSync(NotifyTarget* target, const Message& message, Notice notice);
  // True when the worker behind this notice waits for a handler that runs
  // on the calling thread.
  bool NoticeHandledOnThisThread(Notice notice) const;
  // Posts the message unless the period has stopped; false when it had.
  // Checked under the lock that Stop takes, so a target is never reached
  // once its port's close has begun (the owner may destroy it then).
  bool PostUnlessStopped(NotifyTarget* target, const Message& message);

  // The receive lock: held by the receive worker around its read and append
  // (never while it waits for its notice), and by the owner thread in
  // DrainReceived while it parses the receive queue in place. It lives here, not in the
  // port, because the owner may release the port while holding it.
  void LockReceive();
  void UnlockReceive();
  // True on the thread that holds the receive lock: a port closed there must
  // not wait for a receive worker that may be waiting for this lock.
  bool ReceiveLockHeldOnThisThread() const;

  std::atomic<bool> stopping{false};
  // Set once by the receive worker: the other end hung up for good.
  std::atomic<bool> lineGone{false};
  int wakeFd = -1;

  ManualResetEvent jobDone;
  ManualResetEvent timerStart;
  ManualResetEvent replyArrived;
  std::atomic<std::chrono::steady_clock::rep> timerStartedAt{0};
  // Rounds of the send and time-out workers' loops: how often they woke to
  // look for work. Idle, neither should.
  std::atomic<uint64_t> engineWakeups{0};

 private:
  mutable std::mutex lock_;
  std::condition_variable stopped_;
  std::shared_ptr<SyncCall> receiveCall_;
  std::shared_ptr<SyncCall> timeoutCall_;
  std::mutex receiveLock_;
  std::atomic<std::thread::id> receiveHolder_{};
};

// Holds a period's receive lock for a scope.
class ReceiveLockGuard {
 public:
  explicit ReceiveLockGuard(PortPeriod& period) : period_(period) { period_.LockReceive(); }
  ~ReceiveLockGuard() { Unlock(); }
  ReceiveLockGuard(const ReceiveLockGuard&) = delete;
  ReceiveLockGuard& operator=(const ReceiveLockGuard&) = delete;
  void Unlock() {
    if (held_) period_.UnlockReceive();
    held_ = false;
  }

 private:
  PortPeriod& period_;
  bool held_ = true;
};
