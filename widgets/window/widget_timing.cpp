// SPDX-License-Identifier: MIT
#include "widget_timing.h"

namespace {
WidgetTiming current;
}  // namespace

// Returns a copy, so a later SetWidgetTiming leaves it unchanged.
WidgetTiming WidgetTimes() { return current; }

void SetWidgetTiming(const WidgetTiming& timing) { current = timing; }
