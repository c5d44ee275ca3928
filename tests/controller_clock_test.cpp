// SPDX-License-Identifier: MIT
#include "controller_clock.h"

#include <gtest/gtest.h>

// Puts a controller's clock through its two updates: a seven-byte reply that replaces the fields,
// and a tick that moves them on by one second. Month and day decide whether the clock counts as
// known. A reply with 0 for both empties it, and a tick refuses a clock where either is 0.
TEST(ControllerClock, TakesOverRepliesOnlyWithMonthAndDay) {
  ControllerClock clock;
  clock.millisecond = 250;
  const uint8_t reply[7] = {24, 5, 17, 6, 13, 56, 58};
  TakeOverClockReply(clock, reply);
  EXPECT_EQ(clock.year, 2024);
  EXPECT_EQ(clock.month, 5);
  EXPECT_EQ(clock.day, 17);
  EXPECT_EQ(clock.weekday, 6);
  EXPECT_EQ(clock.second, 58);
  EXPECT_EQ(clock.millisecond, 250);
  // Month and day are both 0, so the whole clock is cleared, including the 250 milliseconds that
  // the reply before it left alone.
  const uint8_t preset[7] = {0, 0, 0, 1, 0, 0, 0};
  TakeOverClockReply(clock, preset);
  EXPECT_FALSE(clock.Known());
  EXPECT_EQ(clock.year, 0);
  EXPECT_EQ(clock.millisecond, 0);
}

// Weekday stands before day in these initialisers and counts from Sunday as 0. The tick works it
// out from the date: 31 February 2024 becomes Saturday 2 March, so 0 turns into 6.
TEST(ControllerClock, TicksThroughTheLocalCalendar) {
  const struct {
    const char* name;
    ControllerClock before;
    ClockTick result;
    ControllerClock after;  // checked when advanced
  } cases[] = {
      {"plain second",
       {2024, 5, 5, 17, 13, 56, 58, 0},
       ClockTick::kAdvanced,
       {2024, 5, 5, 17, 13, 56, 59, 0}},
      {"year rollover",
       {2023, 12, 0, 31, 23, 59, 59, 0},
       ClockTick::kAdvanced,
       {2024, 1, 1, 1, 0, 0, 0, 0}},
      {"day past the month's end carries",
       {2024, 2, 0, 31, 10, 0, 0, 0},
       ClockTick::kAdvanced,
       {2024, 3, 6, 2, 10, 0, 1, 0}},
      {"month 0 is not known", {2024, 0, 0, 5, 10, 0, 0, 0}, ClockTick::kNotKnown, {}},
      {"day 0 is not known", {2024, 5, 0, 0, 10, 0, 0, 0}, ClockTick::kNotKnown, {}},
      {"hour 24", {2024, 5, 0, 17, 24, 0, 0, 0}, ClockTick::kUnconvertible, {}},
      {"month 13", {2024, 13, 0, 17, 1, 0, 0, 0}, ClockTick::kUnconvertible, {}},
      {"second 60", {2024, 5, 0, 17, 1, 0, 60, 0}, ClockTick::kUnconvertible, {}},
      {"year before 1900", {1899, 5, 0, 17, 1, 0, 0, 0}, ClockTick::kUnconvertible, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerClock clock = c.before;
    EXPECT_EQ(AdvanceOneSecond(clock), c.result);
    if (c.result != ClockTick::kAdvanced) {
      EXPECT_EQ(clock.hour, c.before.hour) << "left as it was";
      // Refused rows have an empty `after`, so the checks below would compare with zeros.
      continue;
    }
    EXPECT_EQ(clock.year, c.after.year);
    EXPECT_EQ(clock.month, c.after.month);
    EXPECT_EQ(clock.day, c.after.day);
    EXPECT_EQ(clock.weekday, c.after.weekday);
    EXPECT_EQ(clock.hour, c.after.hour);
    EXPECT_EQ(clock.minute, c.after.minute);
    EXPECT_EQ(clock.second, c.after.second);
  }
}
