// SPDX-License-Identifier: MIT
// The initial read (40 entries, status, clock) timed through the link, beside
// the time its bytes alone need on a line of the simulator's rate: what the
// serial and the network benchmarks of the initial read both measure.
#pragma once

#include <cstddef>

#include "controller_sim.h"
#include "link_harness.h"

struct InitialReadFigures {
  double elapsed = 0;  // seconds, from queueing the reads to the clock's reply
  double minimum = 0;  // seconds the bytes of those frames need at the rate
  size_t bytes = 0;    // bytes that crossed the line, both ways
  double Ratio() const { return elapsed / minimum; }
};

// Queues the initial read on `h` (open, the controller identified) and waits
// for its last reply; false (said on stderr) when that never came.
bool TimeInitialRead(LinkHarness& h, const sim::ControllerSim& controller, unsigned rate,
                     InitialReadFigures* figures);

// "<indent>elapsed / line-time minimum / overhead per transaction" lines.
void PrintInitialRead(const InitialReadFigures& figures, const char* indent);
