// SPDX-License-Identifier: MIT
// The session's own waits. The defaults are the program's real timing; tests
// shorten them.
#pragma once

struct SessionTiming {
  unsigned searchRetryMs = 2000;      // the search's pause between passes that found nothing
  unsigned resetDisconnectMs = 1000;  // disconnect after a factory reset
  unsigned clockTickMs = 1000;        // the controller clock's tick
  unsigned uploadTickMs = 250;        // firmware upload watch tick
  // While connected and idle, the controller's clock is read this often, so
  // a controller that stopped answering is noticed without an edit.
  unsigned controllerWatchMs = 3000;
  // Reconnecting by itself: how often it looks whether the port is back, the
  // pause after an attempt that found no controller, how long it tries, and
  // how long a controller restarting into new firmware is left alone first
  // (longer than its boot loader's 2 s wait for the next block).
  unsigned reconnectCheckMs = 250;
  unsigned reconnectPauseMs = 1000;
  unsigned reconnectLimitMs = 60000;
  unsigned restartPauseMs = 3000;
};

// A copy of the timing in force; safe from any thread.
SessionTiming SessionTimes();
// Replaces the timing; takes effect for every wait that starts afterwards.
void SetSessionTiming(const SessionTiming& timing);
