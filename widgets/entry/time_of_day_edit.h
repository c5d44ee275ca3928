// SPDX-License-Identifier: MIT
// The time-of-day picker of an entry panel: hour, minute and second on a
// 24-hour clock, each field stepped by its arrows and wrapping round.
//
// QTimeEdit reports every change, the program's own setTime included; this
// one tells the user's changes apart (userChanged), so that showing a
// record never looks like an edit. It can also show that an entry holds no
// time of day at all (an erased entry reads 255 in the three bytes): it then
// shows kNoTimeText until the user picks a time, and reports no time.
#pragma once

#include <QTimeEdit>

#include <optional>

#include "schedule_record.h"

class TimeOfDayEdit : public QTimeEdit {
  Q_OBJECT
  // What assistive technology's value interface reads and sets; a time set
  // through it is a user's change like any other.
  Q_PROPERTY(QTime value READ time WRITE setTime)

 public:
  static constexpr char kNoTimeText[] = "-- : -- : --";

  explicit TimeOfDayEdit(QWidget* parent = nullptr);

  // Shows `time`, or kNoTimeText when there is none. Not a user's change.
  void ShowTime(std::optional<TimeOfDay> time);
  // The time shown; nothing while kNoTimeText is shown.
  std::optional<TimeOfDay> shownTime() const;

 signals:
  void userChanged();

 private:
  void OnTimeChanged();

  bool showing_ = false;
  bool noTime_ = false;
};
