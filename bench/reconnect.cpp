// SPDX-License-Identifier: MIT
// How soon the real main form notices a pulled port, and how soon it is
// connected again once the port is back, with "Reconnect automatically"
// ticked: the offscreen platform, the simulator at 9600 bit/s. Each round
// pulls the port (the simulator closes its line and its entry goes), takes
// the time until the window's status line says so, then starts a simulator
// on the same entry and takes the time until the reconnect's first attempt
// and until "Reconnected" (the whole initial read included). Prints the
// median and the longest of each.
//
//   bench-reconnect [ROUNDS]   (default 10)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "connection_session.h"
#include "main_form.h"
#include "reconnector.h"

namespace {

struct Figures {
  std::vector<double> ms;
  void Add(qint64 nanoseconds) { ms.push_back(static_cast<double>(nanoseconds) / 1e6); }
  void Print(const char* what) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.1f ms   longest %7.1f ms   (%zu rounds)\n", what,
                ms[ms.size() / 2], ms.back(), ms.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const BenchScratch scratch;
  if (!scratch.ok()) return 1;
  const std::string ports = scratch.path() + "/ports";
  setenv("SCHEDUTIL_PORT_DIR", ports.c_str(), 1);

  QApplication application(argc, argv);
  const QFont bold = UseEmbeddedFace();
  auto sim = StartBenchSimulator(ports, 1, 9600);
  if (!sim) return 1;
  ConnectionSession session;
  MainForm form(session, SCHEDUTIL_PROGRAM_DIR, std::string(), bold);
  form.show();
  auto* status = form.findChild<QLabel*>(QStringLiteral("statusLine"));
  form.findChild<QCheckBox*>(QStringLiteral("reconnectBox"))->setChecked(true);
  form.reconnector().SetAutomatic(true);
  form.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
  if (!QTest::qWaitFor([&] { return session.state() == ConnectionSession::State::kConnected; },
                       30000)) {
    std::fprintf(stderr, "the simulator was not read\n");
    return 1;
  }

  // Taken in slots connected after the form's own, so the form has said its
  // word when the clock stops.
  QElapsedTimer clock;
  qint64 told = -1, trying = -1, reconnected = -1;
  QObject::connect(&session, &ConnectionSession::disconnected, [&] {
    if (told < 0 && form.statusColour() == kErrorColour && !status->text().isEmpty())
      told = clock.nsecsElapsed();
  });
  QObject::connect(&form.reconnector(), &Reconnector::trying, [&] {
    if (trying < 0) trying = clock.nsecsElapsed();
  });
  QObject::connect(&form.reconnector(), &Reconnector::reconnected,
                   [&] { reconnected = clock.nsecsElapsed(); });

  Figures toStatus, toAttempt, toReconnected;
  for (int round = 0; round < rounds; ++round) {
    QTest::qWait(300);  // the read's last replies settle
    told = trying = reconnected = -1;
    clock.start();
    sim->HangUp();
    if (!QTest::qWaitFor([&] { return told >= 0; }, 10000)) {
      std::fprintf(stderr, "round %d: the hang-up was not told\n", round + 1);
      return 1;
    }
    toStatus.Add(told);
    sim.reset();
    QTest::qWait(500);  // the port stays away a while
    sim = StartBenchSimulator(ports, 1, 9600);
    if (!sim) return 1;
    clock.start();
    trying = reconnected = -1;
    if (!QTest::qWaitFor([&] { return reconnected >= 0; }, 30000)) {
      std::fprintf(stderr, "round %d: not reconnected\n", round + 1);
      return 1;
    }
    toAttempt.Add(trying);
    toReconnected.Add(reconnected);
  }
  toStatus.Print("hang-up to the status line");
  toAttempt.Print("port back to the first attempt");
  toReconnected.Print("port back to \"Reconnected\" (read included)");
  return 0;
}
