// The program's own path from "connect pressed" to "clock reply handled": the
// real main form on the offscreen platform clicks its connect button, finds
// the simulator (paced at 9600 bit/s) in the port search, reads the forty
// entries, the status and the clock. Prints figures for a few runs, beside
// the time the bytes alone need on the line; the last line is
// "ratio <median of elapsed / line-time minimum>".
#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No language files (the program folder is the scratch folder) and a store
  // of its own: the figures must not depend on what this machine has
  // installed or remembered.
  const BenchScratch scratch;
  if (!scratch.ok()) return 1;

  QApplication application(argc, argv);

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
