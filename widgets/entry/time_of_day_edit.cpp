// SPDX-License-Identifier: MIT
#include "time_of_day_edit.h"

TimeOfDayEdit::TimeOfDayEdit(QWidget* parent) : QTimeEdit(parent) {
  setDisplayFormat(QStringLiteral("HH : mm : ss"));
  setWrapping(true);
  connect(this, &QTimeEdit::timeChanged, this, [this] { OnTimeChanged(); });
}

void TimeOfDayEdit::ShowTime(std::optional<TimeOfDay> time) {
  showing_ = true;
  noTime_ = !time;
  // The special text stands for the minimum, 00:00:00, which is what an
  // entry without a time holds here until the user picks one.
  setSpecialValueText(noTime_ ? QString::fromLatin1(kNoTimeText) : QString());
  const TimeOfDay shown = time.value_or(TimeOfDay{});
  setTime(QTime(shown.hour, shown.minute, shown.second));
  showing_ = false;
}

std::optional<TimeOfDay> TimeOfDayEdit::shownTime() const {
  if (noTime_) return std::nullopt;
  const QTime t = time();
  return MakeTimeOfDay(t.hour(), t.minute(), t.second());
}

void TimeOfDayEdit::OnTimeChanged() {
  if (showing_) return;
  if (noTime_) {
    // The user picked a time: from now on 00:00:00 is a time like any other.
    noTime_ = false;
    setSpecialValueText(QString());
  }
  emit userChanged();
}
