// SPDX-License-Identifier: MIT
// The received-data monitor's memory over a long day: the real update page on
// the offscreen platform takes 100,000 reports of 32 bytes through its report
// handler, with time stamps and characters on, and the resident memory of the
// process is printed every 10,000 reports. The view keeps the newest 10,000
// lines, so the figure must stay flat once it is full. Also prints the time of
// the last 10,000 appends, when the view is full. Figures only.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "connection_session.h"
#include "controller_protocol.h"
#include "dialog_units.h"
#include "received_data_view.h"
#include "update_page.h"

namespace {

constexpr int kReports = 100000;
constexpr int kStep = 10000;

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ConnectionSession session;
  UpdatePage page(session, std::string(), QApplication::font(),
                  DialogUnits::ForFont(QApplication::font()));
  page.setEnabled(true);
  page.show();
  page.findChild<QCheckBox*>(QStringLiteral("charactersBox"))->setChecked(true);
  QCoreApplication::processEvents();

  std::vector<uint8_t> report(32);
  std::printf("reports  lines  resident MiB\n");
  std::printf("%7d  %5d  %.1f\n", 0, page.monitorView()->lineCount(), ResidentMiB());
  QElapsedTimer lastStep;
  for (int n = 1; n <= kReports; ++n) {
    if (n == kReports - kStep + 1) lastStep.start();
    for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(n + i);
    page.ShowReceivedData(report);
    if (n % 1000 == 0) QCoreApplication::processEvents();
    if (n % kStep == 0)
      std::printf("%7d  %5d  %.1f\n", n, page.monitorView()->lineCount(), ResidentMiB());
  }
  std::printf("last %d reports, view full: %.3f ms a report\n", kStep,
              static_cast<double>(lastStep.nsecsElapsed()) / 1e6 / kStep);
  return 0;
}
