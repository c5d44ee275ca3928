#include "headless_loop.h"

HeadlessLoop::HeadlessLoop(Handler handler) : handler_(std::move(handler)) {}

HeadlessLoop::~HeadlessLoop() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Item& item : items_)
    if (item.call) item.call->Cancel();
}

void HeadlessLoop::Post(const Message& message) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back({message, nullptr});
  }
  arrived_.notify_one();
}

void HeadlessLoop::QueueSync(std::shared_ptr<SyncCall> call) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back({call->message(), std::move(call)});
  }
  // Nothing of the loop is touched after this: the worker may be released
  // and its port closed as soon as the call is delivered.
  arrived_.notify_one();
}

bool HeadlessLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    // Looked at before every notice, not only when none waits: a link that
    // notifies without pause must not hold the caller past its limit.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Item item;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (!arrived_.wait_until(guard, deadline, [this] { return !items_.empty(); }))
        return done();
      item = std::move(items_.front());
      items_.pop_front();
    }
    // The handler runs without the lock: it may close the port, whose
    // workers may be posting at that moment.
    if (item.call)
      item.call->Deliver(handler_);
    else
      handler_(item.message);
  }
}
