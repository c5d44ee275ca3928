// The user-interface thread of the headless modes: the link's notices queue
// here, and the thread that owns the link runs them inside RunUntil.
//
// Concurrency: Post and QueueSync are called by the link's workers and only
// queue (under the loop's lock). Every handler runs on the thread that calls
// RunUntil, which must be the link's owner thread; notices arriving while no
// one runs the loop wait for the next RunUntil. Timers are not used by these
// modes, so SetTimer and KillTimer do nothing. The destructor cancels the
// synchronous calls still queued, releasing their workers; the link should be
// closed before the loop goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "notify.h"

class HeadlessLoop : public NotifyTarget {
 public:
  using Handler = std::function<void(const Message&)>;

  explicit HeadlessLoop(Handler handler);
  ~HeadlessLoop() override;
  HeadlessLoop(const HeadlessLoop&) = delete;
  HeadlessLoop& operator=(const HeadlessLoop&) = delete;

  void Post(const Message& message) override;
  void QueueSync(std::shared_ptr<SyncCall> call) override;
  void SetTimer(int, unsigned) override {}
  void KillTimer(int) override {}

  // Runs queued notices, in arrival order, until `done` holds (true) or
  // `limit` has passed (false), however many notices keep coming. `done` is
  // asked before each notice and each wait.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

 private:
  struct Item {
    Message message;
    std::shared_ptr<SyncCall> call;  // null for a posted notice
  };

  const Handler handler_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Item> items_;
};
