// SPDX-License-Identifier: MIT
#include "bench_setup.h"

#include <QApplication>
#include <QString>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "embedded_font.h"
#include "interface_font.h"
#include "port_enumeration.h"

// Gives a benchmark surroundings of its own and takes them away again. The constructor makes the
// folder first and only then points the settings store and the port enumeration into it; path_ is
// set between the two, so a non-empty path_ means there is something to undo, which is what ok()
// and the destructor test. The font and simulator helpers share no state with it.
BenchScratch::BenchScratch() {
  char pattern[] = "/tmp/schedutil-bench-XXXXXX";
  // mkdtemp writes the final name over the X's, so the pattern has to be a writable array, copied
  // into path_ afterwards.
  if (!mkdtemp(pattern)) {
    std::fprintf(stderr, "scratch folder: %s\n", std::strerror(errno));
    return;
  }
  path_ = pattern;
  setenv("SCHEDUTIL_SETTINGS", (path_ + "/settings.ini").c_str(), 1);
  std::filesystem::create_directories(path_ + "/sys/class/tty");
  SetEnumerationRootsForTesting(path_ + "/sys");
}

BenchScratch::~BenchScratch() {
  if (path_.empty()) return;
  SetEnumerationRootsForTesting({});
  unsetenv("SCHEDUTIL_SETTINGS");
  // With an error_code a failed removal is dropped instead of thrown out of the destructor, which
  // would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

QFont UseEmbeddedFace() {
  InstallEmbeddedFonts();
  QFont face(QString::fromStdString(EmbeddedFaceName()));
  face.setPointSize(kUiFontPoints);
  QApplication::setFont(face);
  return face;
}

std::unique_ptr<sim::ControllerSim> StartBenchSimulator(const std::string& portDir, int com,
                                                        unsigned lineRate) {
  sim::Options options;
  options.lineRate = lineRate;
  std::string error;
  auto simulator = sim::ControllerSim::Start(portDir, com, options, &error);
  if (!simulator) std::fprintf(stderr, "simulator: %s\n", error.c_str());
  return simulator;
}
