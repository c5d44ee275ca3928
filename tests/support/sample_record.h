// SPDX-License-Identifier: MIT
// A plain entry for tests of what changes between two records: the given
// weekdays at 08:00:00, started at the set time while on, RS232 at the fifth
// baud rate, a one-second reply wait, sending "Hi".
#pragma once

#include <cstdint>

#include "schedule_record.h"

inline ScheduleRecord SampleRecord(uint8_t weekdays) {
  ScheduleRecord record{};
  record.setWeekdays(weekdays);
  record.setTimeOfDay(TimeOfDay{8, 0, 0});
  record.setAtTimeWhileOn(true);
  record.setRs232(true);
  record.setBaudIndex(4);
  record.setReplyTenths(10);
  const uint8_t payload[] = {'H', 'i'};
  record.setPayload(payload);
  return record;
}
