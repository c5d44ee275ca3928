// SPDX-License-Identifier: MIT
// What every benchmark of the real program sets up before it measures: a
// scratch folder that keeps the run away from this machine's settings and
// serial ports, the interface face the program itself uses, and the
// simulator. Single-threaded: all of it runs on main()'s thread, before and
// after the measurement.
#pragma once

#include <QFont>

#include <memory>
#include <string>

#include "controller_sim.h"

// A fresh /tmp/schedutil-bench-XXXXXX holding the settings store
// (SCHEDUTIL_SETTINGS) and an empty sysfs root, so the figures depend neither
// on what this machine remembers nor on its serial ports: a port search finds
// only the simulator's entry in the port directory, at its first probe. All
// of it is put back and the folder removed at the end of the scope.
class BenchScratch {
 public:
  BenchScratch();
  ~BenchScratch();
  BenchScratch(const BenchScratch&) = delete;
  BenchScratch& operator=(const BenchScratch&) = delete;

  // False when the folder could not be made (the reason is on stderr); the
  // settings store and sysfs root are then left alone.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Installs the embedded face and makes it the application font at the
// interface size, as the program does at start-up; returns that font for the
// main form. Needs the QApplication.
QFont UseEmbeddedFace();

// The simulator on COM `com` of `portDir`, paced at `lineRate` bit/s (0 =
// unpaced); null, with the simulator's reason on stderr, when it cannot start.
std::unique_ptr<sim::ControllerSim> StartBenchSimulator(const std::string& portDir, int com,
                                                        unsigned lineRate);
