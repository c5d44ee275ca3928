// SPDX-License-Identifier: MIT
// The controller's clock as the main form keeps it between clock replies,
// ticking once a second on the time-sync button.
#pragma once

#include <cstdint>

struct ControllerClock {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t weekday = 0;  // 0 = Sunday once ticked; as received before that
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;

  bool Known() const { return month != 0 && day != 0; }
};

// Takes over a clock reply (year since 2000, month, day, weekday, hour,
// minute, second): all fields zero when its month or day is 0; the
// millisecond is kept.
void TakeOverClockReply(ControllerClock& clock, const uint8_t reply[7]);

enum class ClockTick {
  kNotKnown,       // month or day is 0: nothing to show
  kUnconvertible,  // the fields make no local time (hour 24, say)
  kAdvanced,       // one second later, as local calendar fields
};

// One second on, through the local calendar: a day past the end of its month
// is carried into the next (31 February 2024 becomes 2 March 2024), and
// daylight saving is the system's to decide.
ClockTick AdvanceOneSecond(ControllerClock& clock);
