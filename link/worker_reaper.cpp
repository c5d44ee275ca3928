// SPDX-License-Identifier: MIT
#include "worker_reaper.h"

#include <mutex>
#include <system_error>
#include <vector>

namespace {

std::atomic<int> liveWorkers{0};

struct DeferredWorker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

struct Reaper {
  std::mutex lock;
  std::vector<DeferredWorker> workers;
};

// Never destroyed: a controller object destroyed at process exit may still
// close its port, and a deferred thread left at exit is ended with the process.
Reaper& TheReaper() {
  static Reaper* reaper = new Reaper;
  return *reaper;
}

}  // namespace

LinkWorker::~LinkWorker() {
  if (thread_.joinable()) Join();
}

bool LinkWorker::Start(std::function<void()> body) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  liveWorkers.fetch_add(1);
  try {
    thread_ = std::thread([body = std::move(body), finished] {
      body();
      liveWorkers.fetch_sub(1);
      finished->store(true);
    });
  } catch (const std::system_error&) {
    liveWorkers.fetch_sub(1);
    return false;
  }
  finished_ = std::move(finished);
  return true;
}

void LinkWorker::Join() {
  if (thread_.joinable()) thread_.join();
  finished_.reset();
}

void LinkWorker::Defer() {
  if (!thread_.joinable()) return;
  Reaper& reaper = TheReaper();
  std::lock_guard<std::mutex> guard(reaper.lock);
  reaper.workers.push_back(DeferredWorker{std::move(thread_), std::move(finished_)});
}

void JoinFinishedWorkers() {
  Reaper& reaper = TheReaper();
  std::vector<DeferredWorker> done;
  {
    std::lock_guard<std::mutex> guard(reaper.lock);
    for (auto it = reaper.workers.begin(); it != reaper.workers.end();) {
      if (it->finished->load()) {
        done.push_back(std::move(*it));
        it = reaper.workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The thread function has returned; join only collects it.
  for (auto& worker : done) worker.thread.join();
}

int LiveWorkerCount() { return liveWorkers.load(); }
