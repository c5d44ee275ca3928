// SPDX-License-Identifier: MIT
// The time from the status reply to all forty entry panels filled: the real
// main form on the offscreen platform connects to the simulator (unpaced),
// and the status reply's signal is timed from its first handler, connected
// before the form, to its last, connected after it; the pages refresh their
// panels in between, and so does the rest of the form. Several connects;
// prints each and the minimum and median. Figures only.
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "controller_protocol.h"
#include "controller_sim.h"
#include "embedded_font.h"
#include "loop_thread.h"
#include "main_form.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCom = 1;
constexpr int kRuns = 7;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const BenchScratch scratchFolder;
  if (!scratchFolder.ok()) return 1;
  const std::string& scratch = scratchFolder.path();

  QApplication application(argc, argv);
  const QFont face = UseEmbeddedFace();

  TempPortDir ports;
  auto controllerSim = StartBenchSimulator(ports.path(), kCom, 0);
  if (!controllerSim) return 1;

  ConnectionSession session;
  Clock::time_point replyHandled{}, panelsFilled{};
  QObject::connect(&session, &ConnectionSession::statusReady, [&] { replyHandled = Clock::now(); });
  MainForm form(session, scratch, std::string(), face);
  QObject::connect(&session, &ConnectionSession::statusReady, [&] { panelsFilled = Clock::now(); });
  form.show();
  QCoreApplication::processEvents();

  std::vector<double> ms;
  for (int run = 1; run <= kRuns; ++run) {
    session.StartSearch();
    if (!QTest::qWaitFor([&] { return session.state() == ConnectionSession::State::kConnected; },
                         30000)) {
      std::fprintf(stderr, "run %d: no status reply\n", run);
      return 1;
    }
    const double elapsed =
        std::chrono::duration<double, std::milli>(panelsFilled - replyHandled).count();
    ms.push_back(elapsed);
    std::printf("run %d: status reply to forty panels filled %.2f ms\n", run, elapsed);
    session.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
    if (!QTest::qWaitFor([&] { return session.state() == ConnectionSession::State::kIdle; },
                         30000)) {
      std::fprintf(stderr, "run %d: the disconnect never finished\n", run);
      return 1;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "status reply to panels filled: min %.2f ms, median %.2f ms over %d connects (goal <= 50 "
      "ms)\n",
      ms.front(), ms[ms.size() / 2], kRuns);
  RemoveEmbeddedFonts();
  return 0;
}
