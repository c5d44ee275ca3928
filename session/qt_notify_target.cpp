// SPDX-License-Identifier: MIT
#include "qt_notify_target.h"

#include <QCoreApplication>
#include <QEvent>

#include <mutex>

namespace {

class LinkEvent : public QEvent {
 public:
  LinkEvent(int type, const Message& message, std::shared_ptr<SyncCall> call)
      : QEvent(static_cast<QEvent::Type>(type)), message(message), call(std::move(call)) {}
  // An event Qt throws away undelivered (its receiver died) must not leave
  // a worker waiting.
  ~LinkEvent() override {
    if (call) call->Cancel();
  }
  const Message message;
  const std::shared_ptr<SyncCall> call;
};

}  // namespace

int QtNotifyTarget::EventTypeFor(MessageId id) {
  static std::mutex lock;
  static std::map<MessageId, int> types;
  std::lock_guard<std::mutex> guard(lock);
  auto it = types.find(id);
  if (it != types.end()) return it->second;
  const int type = QEvent::registerEventType();
  types.emplace(id, type);
  return type;
}

QtNotifyTarget::QtNotifyTarget(LinkMessageReceiver* receiver, QObject* parent)
    : QObject(parent),
      receiver_(receiver),
      timers_([receiver](int id) { receiver->OnLinkTimer(id); }) {}

QtNotifyTarget::~QtNotifyTarget() {
  // Undelivered notices are dropped here; their events cancel their calls.
  QCoreApplication::removePostedEvents(this);
}

void QtNotifyTarget::Post(const Message& message) {
  QCoreApplication::postEvent(this, new LinkEvent(EventTypeFor(message.id), message, nullptr));
}

void QtNotifyTarget::QueueSync(std::shared_ptr<SyncCall> call) {
  const Message message = call->message();
  // postEvent is the last touch: once queued, the notice may run and end
  // the port, and the window may go with it.
  QCoreApplication::postEvent(this,
                              new LinkEvent(EventTypeFor(message.id), message, std::move(call)));
}

void QtNotifyTarget::SetTimer(int id, unsigned periodMs) { timers_.Set(id, periodMs); }

void QtNotifyTarget::KillTimer(int id) { timers_.Kill(id); }

bool QtNotifyTarget::event(QEvent* event) {
  if (event->type() < QEvent::User) return QObject::event(event);
  auto* link = dynamic_cast<LinkEvent*>(event);
  if (!link) return QObject::event(event);
  if (link->call) {
    link->call->Deliver([this](const Message& m) { receiver_->OnLinkMessage(m); });
  } else {
    receiver_->OnLinkMessage(link->message);
  }
  return true;
}
