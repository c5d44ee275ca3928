// SPDX-License-Identifier: MIT
#include "controller_clock.h"

#include <ctime>

// Keeps a calendar clock between replies: a reply overwrites the fields, and each tick moves them
// on by a second through the system's local time. A month or day of 0 marks the clock as unknown,
// and ticks then change nothing until a reply brings both.
void TakeOverClockReply(ControllerClock& clock, const uint8_t reply[7]) {
  const uint16_t millisecond = clock.millisecond;
  if (reply[1] == 0 || reply[2] == 0) {
    clock = ControllerClock{};
    return;
  }
  clock.year = static_cast<uint16_t>(2000 + reply[0]);
  clock.month = reply[1];
  clock.day = reply[2];
  clock.weekday = reply[3];
  clock.hour = reply[4];
  clock.minute = reply[5];
  clock.second = reply[6];
  clock.millisecond = millisecond;
}

ClockTick AdvanceOneSecond(ControllerClock& clock) {
  if (!clock.Known()) return ClockTick::kNotKnown;
  // Only coarse limits: day 31 passes for every month, since mktime carries the excess.
  if (clock.year < 1900 || clock.month > 12 || clock.day > 31 || clock.hour > 23 ||
      clock.minute > 59 || clock.second > 59)
    return ClockTick::kUnconvertible;
  std::tm fields{};
  fields.tm_year = clock.year - 1900;
  fields.tm_mon = clock.month - 1;
  fields.tm_mday = clock.day;
  fields.tm_hour = clock.hour;
  fields.tm_min = clock.minute;
  fields.tm_sec = clock.second;
  // Minus one lets mktime decide whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  const std::time_t when = std::mktime(&fields);
  if (when == static_cast<std::time_t>(-1)) return ClockTick::kUnconvertible;
  // Adding to the count of seconds does all the carrying: 31 December 2024 23:59:59 becomes 1
  // January 2025 00:00:00.
  const std::time_t next = when + 1;
  std::tm local{};
  // A failed conversion back leaves the clock as it was.
  if (!localtime_r(&next, &local)) return ClockTick::kAdvanced;
  clock.year = static_cast<uint16_t>(local.tm_year + 1900);
  clock.month = static_cast<uint16_t>(local.tm_mon + 1);
  clock.weekday = static_cast<uint16_t>(local.tm_wday);
  clock.day = static_cast<uint16_t>(local.tm_mday);
  clock.hour = static_cast<uint16_t>(local.tm_hour);
  clock.minute = static_cast<uint16_t>(local.tm_min);
  clock.second = static_cast<uint16_t>(local.tm_sec);
  clock.millisecond = 0;
  return ClockTick::kAdvanced;
}
