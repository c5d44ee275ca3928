// SPDX-License-Identifier: MIT
#include "timed_initial_read.h"

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
// Times one initial read by setting the clock's elapsed time against the bytes the simulator
// logged in the same span. The count is one transaction per schedule entry plus the status and the
// clock: 42 for 40 entries.
constexpr int kTransactions = kScheduleCount + 2;

// Bytes that crossed the line in frames logged at or after `from`.
size_t LineBytesSince(const sim::ControllerSim& controller, Clock::time_point from) {
  size_t bytes = 0;
  for (const auto& frame : controller.Log())
    if (frame.time >= from) bytes += frame.bytes.size();
  return bytes;
}

}  // namespace

bool TimeInitialRead(LinkHarness& h, const sim::ControllerSim& controller, unsigned rate,
                     InitialReadFigures* figures) {
  const Clock::time_point start = Clock::now();
  h.Run([](ControllerProtocol& c) {
    for (int k = 1; k <= kScheduleCount; ++k) c.SendReadEntry(k);
    c.SendQueryStatus();
    c.SendReadClock();
  });
  // The clock is asked for last, so its reply 'G' marks the end of the whole read.
  if (!h.WaitForDecoded('G', 1, std::chrono::seconds(60))) {
    std::fprintf(stderr, "the clock reply never came\n");
    return false;
  }
  // The end is the reply's own time stamp, so the delay until this thread wakes from the wait is
  // not counted.
  Clock::time_point end{};
  for (const auto& n : h.Decoded())
    if (n.message.wParam == 'G') end = n.time;
  figures->elapsed = std::chrono::duration<double>(end - start).count();
  figures->bytes = LineBytesSince(controller, start);
  // Ten bits go over the line for each byte: 960 bytes at 9600 bit/s need 1 s.
  figures->minimum = figures->bytes * 10.0 / rate;
  return true;
}

void PrintInitialRead(const InitialReadFigures& figures, const char* indent) {
  std::printf("%selapsed            %.3f s\n", indent, figures.elapsed);
  std::printf("%sline-time minimum  %.3f s\n", indent, figures.minimum);
  std::printf("%soverhead           %.1f ms per transaction\n", indent,
              (figures.elapsed - figures.minimum) * 1000 / kTransactions);
}
