// SPDX-License-Identifier: MIT
// The widgets' own waits. The defaults are the program's real timing; tests
// shorten them. User-interface thread only.
#pragma once

struct WidgetTiming {
  unsigned statusClearMs = 2000;  // the status line cleared after a disconnect
  unsigned delayedWriteMs = 500;  // an entry panel's delayed write after the last step
};

WidgetTiming WidgetTimes();
void SetWidgetTiming(const WidgetTiming& timing);
