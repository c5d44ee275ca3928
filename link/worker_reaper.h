// SPDX-License-Identifier: MIT
// Link workers and their joining.
//
// A port is normally closed from a thread that can wait for its workers, and
// ClosePort joins them. The exception is a close from inside the handler of a
// worker's own synchronous notice (the time-out handler closes the port whose
// time-out worker is waiting for it): that worker cannot end before the
// handler returns, so its thread is handed here and joined later, once it has
// finished. Such a worker touches nothing but its own open-period state after
// the notice returns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class LinkWorker {
 public:
  LinkWorker() = default;
  LinkWorker(LinkWorker&&) = default;
  LinkWorker& operator=(LinkWorker&&) = default;
  ~LinkWorker();

  // Starts `body` on a new thread. False when the thread could not be made.
  bool Start(std::function<void()> body);
  void Join();
  // Hands the thread to the reaper instead of joining it now.
  void Defer();

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> finished_;
};

// Joins deferred workers that have already finished; never blocks for long.
void JoinFinishedWorkers();
// Workers of any port whose thread function has not yet returned.
int LiveWorkerCount();
