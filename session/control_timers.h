// SPDX-License-Identifier: MIT
// The timers of one owner, keyed by ids of the owner's own. Every owner has a
// set of its own, so owners never share or stop one another's timers. Setting an id again restarts
// it; a timer runs until it is killed. On the owner's thread only.
#pragma once

#include <QObject>

#include <functional>
#include <map>

class ControlTimers : public QObject {
 public:
  explicit ControlTimers(std::function<void(int id)> onTimer, QObject* parent = nullptr);

  void Set(int id, unsigned periodMs);
  void Kill(int id);
  bool Active(int id) const { return timers_.count(id) != 0; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  std::function<void(int)> onTimer_;
  std::map<int, int> timers_;  // control id -> Qt timer id
};
