// SPDX-License-Identifier: MIT
// What a connected, idle program costs: the real main form on the offscreen
// platform connects to the simulator (a separate process, paced at 9600
// bit/s, so its own work is not counted), reads it, and then sits with the
// controller clock ticking on its button. Prints the CPU time this process
// used over the idle period as a share of one core.
//
//   bench-idle-connected [SECONDS]   (default 60)
#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bench_setup.h"
#include "connection_session.h"
#include "main_form.h"
#include "run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU ticks of each thread of this process, by thread id: utime + stime of
// /proc/self/task/<tid>/stat.
std::map<std::string, long> ThreadTicks() {
  std::map<std::string, long> ticks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    const std::string name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    ticks[task.path().filename().string() + " " + name] = utime + stime;
  }
  return ticks;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const BenchScratch scratch;
  if (!scratch.ok()) return 1;
  const std::string& root = scratch.path();
  const std::string ports = root + "/ports";
  setenv("SCHEDUTIL_PORT_DIR", ports.c_str(), 1);

  ProgramRun simulator(SCHEDUTIL_SIM_EXE, {"--port-dir", ports, "--com", "1", "--line-rate", "9600",
                                           "--log", root + "/frames.log"});
  for (int i = 0; i < 500 && !std::filesystem::exists(ports + "/COM1"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  int status = 1;
  {
    QApplication application(argc, argv);
    ConnectionSession session;
    MainForm form(session, SCHEDUTIL_PROGRAM_DIR, std::string(), QFont());
    form.show();
    form.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
    const bool connected = QTest::qWaitFor(
        [&] {
          return session.state() == ConnectionSession::State::kConnected &&
                 session.controllerClock().Known();
        },
        30000);
    if (!connected) {
      std::fprintf(stderr, "the simulator was not found or not read\n");
    } else {
      QTest::qWait(2000);  // the first ticks and paints settle
      const auto threadsBefore = ThreadTicks();
      const double cpuBefore = CpuSeconds();
      const Clock::time_point start = Clock::now();
      // A plain event loop: QTest::qWait would wake every 10 ms itself.
      QEventLoop idle;
      QTimer::singleShot(std::chrono::seconds(idleSeconds), &idle, &QEventLoop::quit);
      idle.exec();
      const double cpu = CpuSeconds() - cpuBefore;
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      const bool stillConnected = session.state() == ConnectionSession::State::kConnected;
      std::printf(
          "idle connected for %.1f s (%s): %.3f s of CPU, %.3f %% of one core (goal <= 0.15 %%)\n",
          wall, stillConnected ? "still connected" : "CONNECTION LOST", cpu, 100.0 * cpu / wall);
      const long ticksPerSecond = sysconf(_SC_CLK_TCK);
      for (const auto& [thread, ticks] : ThreadTicks()) {
        const auto before = threadsBefore.find(thread);
        const long used = ticks - (before == threadsBefore.end() ? 0 : before->second);
        if (used > 0)
          std::printf("  thread %-28s %.2f s\n", thread.c_str(),
                      static_cast<double>(used) / static_cast<double>(ticksPerSecond));
      }
      status = stillConnected ? 0 : 1;
    }
  }
  simulator.Signal(SIGTERM);
  simulator.Finish(std::chrono::seconds(5));
  return status;
}
