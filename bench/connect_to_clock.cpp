// SPDX-License-Identifier: MIT
// The program's own path from "connect pressed" to "clock reply handled": the
// real main form on the offscreen platform clicks its connect button, finds
// the simulator (paced at 9600 bit/s) in the port search, reads the forty
// entries, the status and the clock. Prints figures for a few runs, beside
// the time the bytes alone need on the line; the last line is
// "ratio <median of elapsed / line-time minimum>".
//
// First, the search alone: "connect pressed" to "the controller identified
// itself" with N silent ports (pseudo-terminals nobody answers) numbered
// below the simulator's, for N = 0, 1, 4, 16, 32 (or the numbers given as
// arguments): asking one port after another, as the search did before it
// asked every port at once, and asking them all at once, side by side.
#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "controller_protocol.h"
#include "controller_sim.h"
#include "frames.h"
#include "loop_thread.h"
#include "main_form.h"
#include "port_search.h"
#include "silent_port.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCom = 1;
constexpr unsigned kLineRate = 9600;
constexpr int kRuns = 3;
// Only catches a run that never ends; a paced read takes a few seconds.
constexpr std::chrono::seconds kSafetyLimit{60};

struct RunFigures {
  double elapsed = 0;  // seconds
  double minimum = 0;  // seconds
  size_t commands = 0;
  size_t frames = 0;
  size_t bytes = 0;
};

bool IsProbe(const sim::LoggedFrame& frame) {
  return !frame.fromController && frame.note.empty() && frame.bytes.size() > 3 &&
         frame.bytes[3] == frames::kCmdProbe;
}

// Bytes of every frame logged from the probe on, both directions: the line
// carries them one after the other.
void CountLineBytes(const std::vector<sim::LoggedFrame>& log, RunFigures* figures) {
  const auto probe = std::find_if(log.begin(), log.end(), IsProbe);
  for (auto it = probe; it != log.end(); ++it) {
    if (it->bytes.empty()) continue;
    ++figures->frames;
    if (!it->fromController) ++figures->commands;
    figures->bytes += it->bytes.size();
  }
  figures->minimum = figures->bytes * 10.0 / kLineRate;
}

std::optional<RunFigures> ConnectOnce(const std::string& programFolder) {
  TempPortDir ports;
  auto controllerSim = StartBenchSimulator(ports.path(), kCom, kLineRate);
  if (!controllerSim) return std::nullopt;

  ConnectionSession session;
  MainForm form(session, programFolder, std::string(), QFont());
  form.show();
  auto* connectButton = form.findChild<QPushButton*>(QStringLiteral("connectButton"));
  if (!connectButton) {
    std::fprintf(stderr, "the main form has no connect button\n");
    return std::nullopt;
  }
  // Let the first paint happen before the clock starts, as it has on screen
  // long before anyone presses the button.
  QCoreApplication::processEvents();

  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  bool known = false;
  Clock::time_point end{};
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!session.controllerClock().Known()) return;
    end = Clock::now();
    known = true;
    loop.quit();
  });
  QTimer::singleShot(std::chrono::milliseconds(kSafetyLimit), &loop, &QEventLoop::quit);

  const Clock::time_point start = Clock::now();
  connectButton->click();
  poll.start();
  loop.exec();
  poll.stop();
  if (!known) {
    std::fprintf(stderr, "no clock reply within %lld s\n",
                 static_cast<long long>(kSafetyLimit.count()));
    return std::nullopt;
  }

  RunFigures figures;
  figures.elapsed = std::chrono::duration<double>(end - start).count();
  CountLineBytes(controllerSim->Log(), &figures);
  return figures;
}

// Connect pressed to the identification, with `silent` unanswered ports
// below the controller and the search asking `portsAtOnce` ports at a time;
// seconds, or nothing when it was not found.
std::optional<double> SearchOnce(const std::string& programFolder, int silent, int portsAtOnce) {
  TempPortDir ports;
  std::vector<std::unique_ptr<SilentPort>> silentPorts;
  for (int com = 1; com <= silent; ++com) {
    silentPorts.push_back(std::make_unique<SilentPort>(ports.path(), com));
    if (!silentPorts.back()->Ready()) {
      std::fprintf(stderr, "silent port COM%d could not be made\n", com);
      return std::nullopt;
    }
  }
  auto controllerSim = StartBenchSimulator(ports.path(), silent + 1, kLineRate);
  if (!controllerSim) return std::nullopt;

  ConnectionSession session;
  session.SetSearchPortsAtOnce(portsAtOnce);
  MainForm form(session, programFolder, std::string(), QFont());
  form.show();
  auto* connectButton = form.findChild<QPushButton*>(QStringLiteral("connectButton"));
  if (!connectButton) return std::nullopt;
  QCoreApplication::processEvents();

  QEventLoop loop;
  Clock::time_point end{};
  bool found = false;
  QObject::connect(&session, &ConnectionSession::connected, &loop, [&] {
    end = Clock::now();
    found = true;
    loop.quit();
  });
  QTimer::singleShot(std::chrono::milliseconds(kSafetyLimit) * (1 + silent), &loop,
                     &QEventLoop::quit);
  const Clock::time_point start = Clock::now();
  connectButton->click();
  loop.exec();
  session.Disconnect(ConnectionSession::EndReason::kSearchStopped);
  if (!found) {
    std::fprintf(stderr, "the controller behind %d silent ports was not found\n", silent);
    return std::nullopt;
  }
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No language files (the program folder is the scratch folder) and a store
  // of its own: the figures must not depend on what this machine has
  // installed or remembered.
  const BenchScratch scratch;
  if (!scratch.ok()) return 1;

  QApplication application(argc, argv);

  std::vector<int> silentCounts{0, 1, 4, 16, 32};
  if (argc > 1) {
    silentCounts.clear();
    for (int i = 1; i < argc; ++i) silentCounts.push_back(std::atoi(argv[i]));
  }
  std::printf("search: connect pressed to the identification, N silent ports first\n");
  std::printf("  %4s  %14s  %14s\n", "N", "one at a time", "all at once");
  for (const int silent : silentCounts) {
    const std::optional<double> sequential = SearchOnce(scratch.path(), silent, 1);
    const std::optional<double> concurrent = SearchOnce(scratch.path(), silent, kSearchPortsAtOnce);
    if (!sequential || !concurrent) return 1;
    std::printf("  %4d  %12.3f s  %12.3f s\n", silent, *sequential, *concurrent);
    std::fflush(stdout);
  }

  std::vector<double> ratios;
  for (int run = 1; run <= kRuns; ++run) {
    const std::optional<RunFigures> figures = ConnectOnce(scratch.path());
    if (!figures) return 1;
    const double ratio = figures->elapsed / figures->minimum;
    ratios.push_back(ratio);
    std::printf("run %d: connect to clock at %u bit/s, %zu transactions, %zu frames, %zu bytes\n",
                run, kLineRate, figures->commands, figures->frames, figures->bytes);
    std::printf("  elapsed              %.3f s\n", figures->elapsed);
    std::printf("  line-time minimum    %.3f s\n", figures->minimum);
    std::printf("  overhead             %.1f ms per transaction, run ratio %.3f\n",
                (figures->elapsed - figures->minimum) * 1000 / figures->commands, ratio);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("ratio %.3f\n", ratios[ratios.size() / 2]);
  return 0;
}
