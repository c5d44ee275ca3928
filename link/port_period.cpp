// SPDX-License-Identifier: MIT
#include "port_period.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Numbers each open period and coordinates its end. Stop flips `stopping` under `lock_`, the mutex
// under which deliveries, posts and pauses test it, so each either sees the stop or is already
// registered to be woken or cancelled. The receive lock is separate and records its owner's thread
// id.
std::atomic<uint64_t> lastGeneration{0};
}  // namespace

PortPeriod::PortPeriod() : generation(++lastGeneration) {
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

PortPeriod::~PortPeriod() {
  if (wakeFd >= 0) close(wakeFd);
}

void PortPeriod::Stop() {
  std::shared_ptr<SyncCall> receive, timeout;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first caller goes on. The calls are copied here so that Cancel runs after `lock_`
    // is released.
    if (stopping.exchange(true)) return;
    receive = receiveCall_;
    timeout = timeoutCall_;
  }
  stopped_.notify_all();
  if (wakeFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }
  jobDone.Cancel();
  timerStart.Cancel();
  replyArrived.Cancel();
  if (receive) receive->Cancel();
  if (timeout) timeout->Cancel();
}

bool PortPeriod::SleepFor(unsigned ms) {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate's value comes back negated: a full pause gives true, a stop false, and a
  // spurious wake-up keeps waiting.
  return !stopped_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopping.load(); });
}

bool PortPeriod::DeliverSync(NotifyTarget* target, const Message& message, Notice notice) {
  auto call = std::make_shared<SyncCall>(message);
  std::shared_ptr<SyncCall>& slot = notice == Notice::kReceive ? receiveCall_ : timeoutCall_;
  {
    // Registered under the same lock that Stop takes, so a notice is either
    // seen and cancelled by Stop or never queued at all.
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping.load()) return false;
    slot = call;
  }
  target->QueueSync(call);
  const bool handled = call->Wait();
  {
    std::lock_guard<std::mutex> guard(lock_);
    slot.reset();
  }
  // A handler may itself stop the period, so even a handled notice can return false.
  return handled && !stopping.load();
}

bool PortPeriod::PostUnlessStopped(NotifyTarget* target, const Message& message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping.load()) return false;
  // Post only queues: nothing here waits for the target's thread.
  target->Post(message);
  return true;
}

bool PortPeriod::NoticeHandledOnThisThread(Notice notice) const {
  std::shared_ptr<SyncCall> call;
  {
    std::lock_guard<std::mutex> guard(lock_);
    call = notice == Notice::kReceive ? receiveCall_ : timeoutCall_;
  }
  return call && call->HandlerRunningOnThisThread();
}

void PortPeriod::LockReceive() {
  receiveLock_.lock();
  receiveHolder_ = std::this_thread::get_id();
}

void PortPeriod::UnlockReceive() {
  // Cleared before unlocking; afterwards it could erase the id the next holder has just stored.
  receiveHolder_ = std::thread::id();
  receiveLock_.unlock();
}

bool PortPeriod::ReceiveLockHeldOnThisThread() const {
  return receiveHolder_.load() == std::this_thread::get_id();
}
