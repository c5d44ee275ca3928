// SPDX-License-Identifier: MIT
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
#include "timed_initial_read.h"

namespace {

constexpr int kCom = 1;
constexpr unsigned kRate = 9600;

int InitialRead(const char* name, const LinkTarget& target, const sim::ControllerSim& controller,
                double* ratio) {
  LinkHarness h;
  if (h.Open(target) != 1) {
    std::fprintf(stderr, "%s: %s\n", name, h.controller.link->lastError().c_str());
    return 1;
  }
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  if (!h.WaitForDecoded(0x40)) {
    std::fprintf(stderr, "%s: no identification\n", name);
    return 1;
  }
  InitialReadFigures figures;
  if (!TimeInitialRead(h, controller, kRate, &figures)) return 1;
  *ratio = figures.Ratio();
  std::printf("%s over ser2net, %u bit/s behind it: 42 transactions, %zu bytes on the line\n", name,
              kRate, figures.bytes);
  PrintInitialRead(figures, "  ");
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
