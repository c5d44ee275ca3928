// SPDX-License-Identifier: MIT
#include "notify.h"

#include <map>
#include <string>

MessageId RegisterMessage(std::string_view name) {
  // Same base as registered window messages, so ids never collide with small
  // control ids used as timer ids.
  static std::mutex lock;
  // std::less<> lets find take the string_view without building a string.
  static std::map<std::string, MessageId, std::less<>> ids;
  std::lock_guard<std::mutex> guard(lock);
  auto it = ids.find(name);
  if (it != ids.end()) return it->second;
  // Names are never removed, so the map's size is always an unused number: the first name gets
  // 0xC000, the second 0xC001. Ids depend on the order of registration and hold only within this
  // process.
  const MessageId id = 0xC000 + static_cast<MessageId>(ids.size());
  ids.emplace(std::string(name), id);
  return id;
}

void SyncCall::Deliver(const std::function<void(const Message&)>& handler) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A call already cancelled, running or done is left alone, so the handler runs at most once.
    if (state_ != State::kPending) return;
    state_ = State::kRunning;
    handlerThread_ = std::this_thread::get_id();
  }
  // Runs without the lock, so the handler itself may call HandlerRunningOnThisThread or Cancel.
  handler(message_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = State::kDone;
    handlerThread_ = std::thread::id();
  }
  changed_.notify_all();
}

bool SyncCall::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return state_ == State::kDone || state_ == State::kCancelled; });
  return state_ == State::kDone;
}

void SyncCall::Cancel() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Once the handler has started, cancelling does nothing and Wait goes on until it finishes.
    if (state_ != State::kPending) return;
    state_ = State::kCancelled;
  }
  changed_.notify_all();
}

bool SyncCall::HandlerRunningOnThisThread() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_ == State::kRunning && handlerThread_ == std::this_thread::get_id();
}
