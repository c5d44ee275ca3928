// SPDX-License-Identifier: MIT
// Every wait of the link, in one place. The defaults are the controller's
// real timing; tests shorten them so that "one time-out after a silent probe"
// runs in milliseconds. The session's and the widgets' own waits live with
// them (session_timing.h, widget_timing.h).
#pragma once

struct LinkTiming {
  unsigned replyTimeoutMs = 2000;      // reply wait of every queued command
  unsigned untimedJobWaitMs = 100;     // send worker's wait on a job with no time-out
  unsigned directSendPauseMs = 10;     // pause after a direct write
  unsigned timeoutWorkerPauseMs = 10;  // time-out worker's pause per pass
  unsigned receivePauseMs = 1;         // receive worker's pause per pass
  unsigned connectTimeoutMs = 3000;    // TCP connect to a serial device server
  unsigned holderWalkMs = 200;  // walk over other processes' descriptors for a busy port's holder
};

// A copy of the timing in force; safe from any thread.
LinkTiming Timing();
// Replaces the timing; takes effect for every wait that starts afterwards.
void SetTiming(const LinkTiming& timing);
