// SPDX-License-Identifier: MIT
#include "control_timers.h"

#include <QTimerEvent>

// Keeps a map from the owner's ids to Qt timer ids, which timerEvent searches backwards to tell
// the callback which of the owner's timers fired.
ControlTimers::ControlTimers(std::function<void(int id)> onTimer, QObject* parent)
    : QObject(parent), onTimer_(std::move(onTimer)) {}

void ControlTimers::Set(int id, unsigned periodMs) {
  Kill(id);
  const int timer = startTimer(static_cast<int>(periodMs), Qt::PreciseTimer);
  // Qt returns 0 when no timer could be started; leaving that out keeps Active false.
  if (timer != 0) timers_[id] = timer;
}

void ControlTimers::Kill(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  killTimer(it->second);
  timers_.erase(it);
}

void ControlTimers::timerEvent(QTimerEvent* event) {
  for (const auto& [id, timer] : timers_) {
    if (timer == event->timerId()) {
      // The handler may set or kill timers, so the loop ends here.
      onTimer_(id);
      return;
    }
  }
  QObject::timerEvent(event);
}
