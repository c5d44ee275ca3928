// SPDX-License-Identifier: MIT
// The link's notifications over Qt's event loop.
//
// Each registered message name gets one Qt event type for the whole process,
// as registering a window message by name does. Posted messages are queued
// events; a worker's synchronous notice is a queued event carrying its
// SyncCall, delivered on this object's thread while the worker waits. Should
// the target die first, Qt deletes the pending events and each one cancels
// its call, so no worker waits for ever. Its timers are a ControlTimers set
// of its own.
#pragma once

#include <QObject>

#include <memory>

#include "control_timers.h"
#include "notify.h"

// What the window behind the target does with what arrives.
class LinkMessageReceiver {
 public:
  virtual ~LinkMessageReceiver() = default;
  virtual void OnLinkMessage(const Message& message) = 0;
  virtual void OnLinkTimer(int id) = 0;
};

class QtNotifyTarget : public QObject, public NotifyTarget {
 public:
  explicit QtNotifyTarget(LinkMessageReceiver* receiver, QObject* parent = nullptr);
  ~QtNotifyTarget() override;

  // Safe from any thread.
  void Post(const Message& message) override;
  void QueueSync(std::shared_ptr<SyncCall> call) override;
  // On this object's thread.
  void SetTimer(int id, unsigned periodMs) override;
  void KillTimer(int id) override;
  bool TimerActive(int id) const { return timers_.Active(id); }

  // The Qt event type that stands for a registered message.
  static int EventTypeFor(MessageId id);

 protected:
  bool event(QEvent* event) override;

 private:
  LinkMessageReceiver* receiver_;
  ControlTimers timers_;
};
