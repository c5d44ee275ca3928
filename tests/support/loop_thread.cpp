// SPDX-License-Identifier: MIT
#include "loop_thread.h"

#include <stdlib.h>

#include <filesystem>

// Plays one thread that serves a task queue and a set of timers. Callers on other threads put work
// into tasks_ or timers_ under lock_ and signal wake_; Run takes one item at a time and releases
// lock_ while it runs. The handlers have no lock because they are set and called on the loop
// thread alone. Run looks at stopping_ only once tasks_ is empty, so work queued before the stop
// still runs.
LoopThread::LoopThread() : thread_([this] { Run(); }) {}

LoopThread::~LoopThread() {
  {
    // Set under lock_, so the stop cannot slip in between Run's check of stopping_ and its wait,
    // where the wake-up would be lost.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // Notices that never ran must not keep their workers waiting.
  for (auto& call : pendingCalls_) call->Cancel();
}

void LoopThread::SetHandlers(MessageHandler onMessage, TimerHandler onTimer) {
  RunAndWait([&] {
    onMessage_ = std::move(onMessage);
    onTimer_ = std::move(onTimer);
  });
}

// Notified under the lock: once a worker's notice can run, the worker must
// no longer touch this object, which may be destroyed right after.
void LoopThread::Enqueue(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(lock_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

void LoopThread::Post(const Message& message) {
  // The message is captured by value because the caller may be gone before the task runs.
  Enqueue([this, message] {
    if (onMessage_) onMessage_(message);
  });
}

void LoopThread::QueueSync(std::shared_ptr<SyncCall> call) {
  std::lock_guard<std::mutex> guard(lock_);
  // Run may already have returned, so a task queued now might never run and the worker would wait
  // for good.
  if (stopping_) {
    call->Cancel();
    return;
  }
  pendingCalls_.push_back(call);
  tasks_.push_back([this, call] {
    {
      std::lock_guard<std::mutex> inner(lock_);
      std::erase(pendingCalls_, call);
    }
    // Delivered with lock_ released, so the handler may itself post messages or change timers;
    // lock_ is not recursive.
    call->Deliver([this](const Message& message) {
      if (onMessage_) onMessage_(message);
    });
  });
  wake_.notify_all();
}

void LoopThread::SetTimer(int id, unsigned periodMs) {
  std::lock_guard<std::mutex> guard(lock_);
  timers_[id] = Timer{periodMs, Clock::now() + std::chrono::milliseconds(periodMs)};
  wake_.notify_all();
}

void LoopThread::KillTimer(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  timers_.erase(id);
}

void LoopThread::RunAndWait(const std::function<void()>& task) {
  // Queueing here would deadlock: the loop thread would wait for a task that only it can run.
  if (OnLoopThread()) {
    task();
    return;
  }
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  Enqueue([&] {
    task();
    std::lock_guard<std::mutex> guard(doneLock);
    done = true;
    doneSignal.notify_all();
  });
  std::unique_lock<std::mutex> guard(doneLock);
  doneSignal.wait(guard, [&] { return done; });
}

void LoopThread::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      task();
      guard.lock();
      continue;
    }
    if (stopping_) return;
    // The earliest due timer fires; its period restarts from now.
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (due == timers_.end() || it->second.due < due->second.due) due = it;
    if (due != timers_.end() && due->second.due <= Clock::now()) {
      const int id = due->first;
      // Counted from now, so a late timer does not fire in a burst to catch up: with a 100 ms
      // period, due at 500 and served at 730, it is next due at 830. Set before the handler runs,
      // so a SetTimer or KillTimer made there has the last word.
      due->second.due = Clock::now() + std::chrono::milliseconds(due->second.periodMs);
      guard.unlock();
      if (onTimer_) onTimer_(id);
      guard.lock();
      continue;
    }
    if (due != timers_.end())
      wake_.wait_until(guard, due->second.due);
    else
      wake_.wait(guard);
  }
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TempPortDir::TempPortDir() {
  char pattern[] = "/tmp/schedutil-ports-XXXXXX";
  if (mkdtemp(pattern)) path_ = pattern;
  setenv("SCHEDUTIL_PORT_DIR", path_.c_str(), 1);
}

TempPortDir::~TempPortDir() {
  unsetenv("SCHEDUTIL_PORT_DIR");
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
