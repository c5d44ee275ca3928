// SPDX-License-Identifier: MIT
// The initial read (40 entries, status, clock) against the simulator paced
// at 9600 bit/s, beside the time the bytes alone need on the line; and,
// unpaced, the median time of one transaction. Prints figures; the last line
// is "ratio <elapsed / line-time minimum>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "controller_sim.h"
#include "link_harness.h"
#include "timed_initial_read.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCom = 1;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Must succeed before any other request goes out on the harness. Any result of Open other than 1
// counts as failure, and the wait for 0x40 confirms that the probe was answered.
bool Identify(LinkHarness& h) {
  if (h.Open(kCom) != 1) {
    std::fprintf(stderr, "cannot open COM%d\n", kCom);
    return false;
  }
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  return h.WaitForDecoded(0x40);
}

// Returns 0 or 1 like main, and sets *ratio only once the read has been timed.
int PacedInitialRead(double* ratio) {
  constexpr unsigned kRate = 9600;
  TempPortDir dir;
  auto controller = StartBenchSimulator(dir.path(), kCom, kRate);
  if (!controller) return 1;
  LinkHarness h;
  if (!Identify(h)) return 1;
  InitialReadFigures figures;
  if (!TimeInitialRead(h, *controller, kRate, &figures)) return 1;
  *ratio = figures.Ratio();
  // The 42 is literal text, 40 entries plus status and clock, and does not follow kScheduleCount.
  std::printf("initial read at %u bit/s: 42 transactions, %zu bytes on the line\n", kRate,
              figures.bytes);
  PrintInitialRead(figures, "");
  return 0;
}

int UnpacedMedian() {
  constexpr int kTransactions = 200;
  TempPortDir dir;
  auto controller = StartBenchSimulator(dir.path(), kCom, 0);
  if (!controller) return 1;
  LinkHarness h;
  if (!Identify(h)) return 1;
  // All requests are issued before the wait begins, so the gaps measure back-to-back transactions.
  // Entry numbers start at 1 and wrap: with 40 entries, i = 39 asks for 40 and i = 40 for 1 again.
  h.Run([](ControllerProtocol& c) {
    for (int i = 0; i < kTransactions; ++i) c.SendReadEntry(1 + i % kScheduleCount);
  });
  if (!h.WaitForDecoded('J', kTransactions, std::chrono::seconds(60))) {
    std::fprintf(stderr, "not every entry reply came\n");
    return 1;
  }
  std::vector<Clock::time_point> replies;
  for (const auto& n : h.Decoded())
    if (n.message.wParam == 'J') replies.push_back(n.time);
  std::vector<double> gaps;
  // The first reply has no predecessor, so 200 replies give 199 gaps, and index 199 / 2 = 99 is
  // the exact middle after sorting.
  for (size_t i = 1; i < replies.size(); ++i)
    gaps.push_back(Seconds(replies[i] - replies[i - 1]) * 1000);
  std::sort(gaps.begin(), gaps.end());
  std::printf("unpaced: median %.2f ms per transaction over %d (min %.2f, max %.2f)\n",
              gaps[gaps.size() / 2], kTransactions, gaps.front(), gaps.back());
  return 0;
}

}  // namespace

int main() {
  double ratio = 0;
  // A failure in either part ends the program before the ratio line is printed.
  if (UnpacedMedian() != 0) return 1;
  if (PacedInitialRead(&ratio) != 0) return 1;
  std::printf("ratio %.3f\n", ratio);
  return 0;
}
