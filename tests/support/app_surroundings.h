// SPDX-License-Identifier: MIT
// What the program's window side needs around it in a test: a port directory
// for simulated controllers, an empty sysfs (so no real serial port is ever
// probed), a settings store holding the language key, a command line, and
// short waits. Everything is put back at the end of the scope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "link_timing.h"
#include "loop_thread.h"
#include "session_timing.h"
#include "widget_timing.h"

class AppSurroundings {
 public:
  explicit AppSurroundings(std::vector<const char*> arguments = {});
  ~AppSurroundings();
  AppSurroundings(const AppSurroundings&) = delete;
  AppSurroundings& operator=(const AppSurroundings&) = delete;

  // The waits in force: short ones by default; change and Apply() to alter.
  LinkTiming timing;
  SessionTiming sessionTiming;
  WidgetTiming widgetTiming;
  void Apply() const;

  const std::string& root() const { return root_; }
  const std::string& settings() const { return settings_; }
  const std::string& portDir() const { return ports_.path(); }

  // The settings store remembers `language`, as a user's earlier choice.
  void RememberLanguage(const std::string& language) const;

  // A simulated controller on COM `com` of the port directory; null (with a
  // warning) when it cannot start.
  std::unique_ptr<sim::ControllerSim> StartController(int com, sim::Options options = {}) const;

 private:
  TempPortDir ports_;
  std::string root_;
  std::string settings_;
};

// The program's own face and size as the application font, which set the
// forms' measures; for a window test's initTestCase.
void UseTheProgramsFont();

// Short waits for window-side tests: reply time-out 400 ms, search retry
// 100 ms, status clear 300 ms, factory-reset disconnect 200 ms, clock tick
// 50 ms.
LinkTiming ShortAppTiming();
SessionTiming ShortSessionTiming();
WidgetTiming ShortWidgetTiming();
