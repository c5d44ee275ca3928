// SPDX-License-Identifier: MIT
// A thread that plays the user-interface thread for the link in tests: it
// runs posted messages, synchronous notices, timers and tasks, one at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "notify.h"

class LoopThread : public NotifyTarget {
 public:
  using MessageHandler = std::function<void(const Message&)>;
  using TimerHandler = std::function<void(int)>;

  LoopThread();
  ~LoopThread() override;

  // Handlers run on the loop thread. Set them before the link can notify.
  void SetHandlers(MessageHandler onMessage, TimerHandler onTimer = {});

  void Post(const Message& message) override;
  void QueueSync(std::shared_ptr<SyncCall> call) override;
  void SetTimer(int id, unsigned periodMs) override;
  void KillTimer(int id) override;

  // Runs `task` on the loop thread and waits until it has run.
  void RunAndWait(const std::function<void()>& task);
  bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    unsigned periodMs;
    Clock::time_point due;
  };

  void Enqueue(std::function<void()> task);
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::shared_ptr<SyncCall>> pendingCalls_;
  std::map<int, Timer> timers_;
  bool stopping_ = false;
  MessageHandler onMessage_;
  TimerHandler onTimer_;
  std::thread thread_;
};

// Polls `done` every millisecond until it holds or the time runs out. The
// bound only catches hangs; tests never measure speed with it.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// A fresh port directory in /tmp, set as SCHEDUTIL_PORT_DIR while it lives.
class TempPortDir {
 public:
  TempPortDir();
  ~TempPortDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
