// SPDX-License-Identifier: MIT
#include "running_clock.h"

#include <ctime>

namespace sim {
namespace {

// Computes what a set clock reads later instead of ticking it: RunningClock keeps the bytes and
// the moment they were set, and Read advances a copy by the whole seconds elapsed. AdvanceClock
// carries the time of day into days, and AdvanceOneDay carries days into weekday, month and year.
enum Field { kYear, kMonth, kDay, kWeekday, kHour, kMinute, kSecond };

constexpr uint64_t kSecondsPerDay = 24 * 60 * 60;

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void AdvanceOneDay(ClockBytes& clock) {
  // Saturday wraps to Sunday: 7 % 7 + 1 = 1.
  if (clock[kWeekday] >= 1 && clock[kWeekday] <= 7) clock[kWeekday] = clock[kWeekday] % 7 + 1;
  // A day at or past the month's end rolls over, so 31 February is followed by 1 March.
  if (clock[kDay] < DaysInMonth(2000 + clock[kYear], clock[kMonth])) {
    ++clock[kDay];
    return;
  }
  clock[kDay] = 1;
  if (clock[kMonth] < 12) {
    ++clock[kMonth];
    return;
  }
  clock[kMonth] = 1;
  ++clock[kYear];
}

}  // namespace

ClockBytes AdvanceClock(ClockBytes clock, uint64_t seconds) {
  // Bytes out of range, such as hour 25, read back unchanged until a second has passed; the
  // arithmetic below would normalize them.
  if (seconds == 0) return clock;
  uint64_t time =
      uint64_t{clock[kHour]} * 3600 + uint64_t{clock[kMinute]} * 60 + clock[kSecond] + seconds;
  // 23:59:30 plus 45 s is 86415 s: one day is carried and 15 s remain, giving 00:00:15.
  for (uint64_t days = time / kSecondsPerDay; days > 0; --days) AdvanceOneDay(clock);
  time %= kSecondsPerDay;
  clock[kHour] = static_cast<uint8_t>(time / 3600);
  clock[kMinute] = static_cast<uint8_t>(time / 60 % 60);
  clock[kSecond] = static_cast<uint8_t>(time % 60);
  return clock;
}

ClockBytes HostLocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ClockBytes{static_cast<uint8_t>(local.tm_year + 1900 - 2000),
                    static_cast<uint8_t>(local.tm_mon + 1),
                    static_cast<uint8_t>(local.tm_mday),
                    static_cast<uint8_t>(local.tm_wday + 1),
                    static_cast<uint8_t>(local.tm_hour),
                    static_cast<uint8_t>(local.tm_min),
                    static_cast<uint8_t>(local.tm_sec)};
}

ClockBytes RunningClock::Read(SteadyTime now) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - setAt_).count();
  return AdvanceClock(base_, elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0);
}

}  // namespace sim
