// SPDX-License-Identifier: MIT
// The link's notifications, in place of registered window messages.
//
// A NotifyTarget stands for the window that receives the link's notices. It
// runs every handler on its own thread (the user-interface thread in the
// program, a loop thread in the tests):
//   - Post: queued, returns at once (the decoder's notice).
//   - QueueSync: a SyncCall from a worker; the worker waits in SyncCall::Wait
//     until the target's thread has run the handler, or until the call is
//     cancelled because its port is closing.
//   - SetTimer / KillTimer: periodic timers keyed by the id of the control
//     that owns them; a timer set again with the same id is restarted.
//
// Contract for implementers: every SyncCall handed to QueueSync must reach
// Deliver exactly once, or be Cancel()ed (for instance when the target shuts
// down); otherwise its worker waits until its port closes. QueueSync must not
// touch the target any more once the call can be delivered: the handler may
// end the port, and its owner may then destroy the target.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

using MessageId = unsigned;

// The same name gives the same id for the whole process, as registering a
// window message by name does.
MessageId RegisterMessage(std::string_view name);

inline constexpr std::string_view kRxDataName = "RWM_SERIALPORT__RXDATA";
inline constexpr std::string_view kRxTimeoutName = "RWM_SERIALPORT__RXTIMEOUT";
inline constexpr std::string_view kLineGoneName = "RWM_SERIALPORT__LINEGONE";
inline constexpr std::string_view kLinkQuietName = "RWM_SERIALPORT__QUIET";
inline constexpr std::string_view kDecodedName = "RWM_DURNOFUNC__RXDATA";
inline constexpr std::string_view kFirmwareByteName = "RWM_ATMEGAFW__RXDATA";

struct Message {
  MessageId id = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // The open period of the port the notice came from (0: not from a port),
  // so a handler can tell a notice of a port that has since closed.
  uint64_t generation = 0;
};

class SyncCall {
 public:
  explicit SyncCall(const Message& message) : message_(message) {}

  const Message& message() const { return message_; }

  // Receiving thread: runs the handler unless the call was cancelled, then
  // releases the waiting worker.
  void Deliver(const std::function<void(const Message&)>& handler);

  // Worker: waits until the handler has run (true) or the call was cancelled
  // before it started (false).
  bool Wait();

  // Any thread: cancels the call if its handler has not started yet.
  void Cancel();

  // True while the handler runs on the calling thread: a port closed from
  // inside that handler must not wait for the worker behind the call.
  bool HandlerRunningOnThisThread() const;

 private:
  enum class State { kPending, kRunning, kDone, kCancelled };

  const Message message_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  State state_ = State::kPending;
  std::thread::id handlerThread_;
};

class NotifyTarget {
 public:
  virtual ~NotifyTarget() = default;
  virtual void Post(const Message& message) = 0;
  virtual void QueueSync(std::shared_ptr<SyncCall> call) = 0;
  virtual void SetTimer(int id, unsigned periodMs) = 0;
  virtual void KillTimer(int id) = 0;
};
