// The initial read (40 entries, status, clock) over ser2net on the loopback
// address, raw and with the telnet com-port option, to the simulator paced
// at 9600 bit/s behind it; beside the time the bytes alone need on the line,
// as bench-initial-read does for the serial port. Prints figures; the last
// lines are "ratio raw <...>" and "ratio rfc2217 <...>".
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_setup.h"
#include "controller_sim.h"
#include "link_harness.h"
#include "ser2net_server.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCom = 1;
constexpr unsigned kRate = 9600;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

size_t LineBytesSince(const sim::ControllerSim& controller, Clock::time_point from) {
  size_t bytes = 0;
  for (const auto& frame : controller.Log())
    if (frame.time >= from) bytes += frame.bytes.size();
  return bytes;
}

int InitialRead(const char* name, const LinkTarget& target, const sim::ControllerSim& controller,
                double* ratio) {
  LinkHarness h;
  if (h.Open(target) != 1) {
    std::fprintf(stderr, "%s: %s\n", name, h.controller.link->lastError().c_str());
    return 1;
  }
  h.Run([](CDURNOFunc& c) { c.SendProbe(); });
  if (!h.WaitForDecoded(0x40)) {
    std::fprintf(stderr, "%s: no identification\n", name);
    return 1;
  }
  const Clock::time_point start = Clock::now();
  h.Run([](CDURNOFunc& c) {
    for (int k = 1; k <= kScheduleCount; ++k) c.SendReadEntry(k);
    c.SendQueryStatus();
    c.SendReadClock();
  });
  if (!h.WaitForDecoded('G', 1, std::chrono::seconds(60))) {
    std::fprintf(stderr, "%s: the clock reply never came\n", name);
    return 1;
  }
  Clock::time_point end{};
  for (const auto& n : h.Decoded())
    if (n.message.wParam == 'G') end = n.time;
  const double elapsed = Seconds(end - start);
  const size_t bytes = LineBytesSince(controller, start);
  const double minimum = bytes * 10.0 / kRate;
  *ratio = elapsed / minimum;
  std::printf("%s over ser2net, %u bit/s behind it: 42 transactions, %zu bytes on the line\n", name,
              kRate, bytes);
  std::printf("  elapsed            %.3f s\n", elapsed);
  std::printf("  line-time minimum  %.3f s\n", minimum);
  std::printf("  overhead           %.1f ms per transaction\n", (elapsed - minimum) * 1000 / 42);
  return 0;
}

}  // namespace

int main() {
  if (FindSer2net().empty()) {
    std::fprintf(stderr, "ser2net is not installed (scripts/install-deps)\n");
    return 1;
  }
  TempPortDir dir;
  auto controller = StartBenchSimulator(dir.path(), kCom, kRate);
  if (!controller) return 1;
  Ser2netServer server(dir.path(), controller->DevicePath(), "9600n81");
  if (!server.Ready()) {
    std::fprintf(stderr, "ser2net did not start listening\n");
    return 1;
  }
  double raw = 0;
  double rfc2217 = 0;
  if (InitialRead("raw", server.Raw(), *controller, &raw) != 0) return 1;
  if (!server.DeviceReleased()) return 1;
  if (InitialRead("rfc2217", server.Rfc2217(), *controller, &rfc2217) != 0) return 1;
  std::printf("ratio raw %.3f\n", raw);
  std::printf("ratio rfc2217 %.3f\n", rfc2217);
  return 0;
}
