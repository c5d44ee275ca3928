// SPDX-License-Identifier: MIT
#include "app_surroundings.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QFont>

#include "command_line.h"
#include "embedded_font.h"
#include "interface_font.h"
#include "port_enumeration.h"

// Puts the process-wide settings a window test depends on (waits, enumeration root, settings
// variable, command line) under the control of one AppSurroundings object. Its constructor builds
// a temporary folder and settings file, points the program at them, then lets Apply() install the
// three timing members. The destructor sets the waits to their defaults and removes the folder.
// Because this state is global, two such objects alive together would overwrite each other's
// values.
LinkTiming ShortAppTiming() {
  LinkTiming timing;
  timing.replyTimeoutMs = 400;
  return timing;
}

SessionTiming ShortSessionTiming() {
  SessionTiming timing;
  timing.searchRetryMs = 100;
  timing.resetDisconnectMs = 200;
  timing.clockTickMs = 50;
  return timing;
}

WidgetTiming ShortWidgetTiming() {
  WidgetTiming timing;
  timing.statusClearMs = 300;
  return timing;
}

void UseTheProgramsFont() {
  InstallEmbeddedFonts();
  QFont face(QString::fromStdString(EmbeddedFaceName()));
  face.setPointSize(kUiFontPoints);
  QApplication::setFont(face);
}

void AppSurroundings::RememberLanguage(const std::string& language) const {
  // Opening the stream truncates the file, so a second call replaces the remembered language
  // instead of adding another section.
  std::ofstream(settings_) << "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\nLanguage=" << language
                           << "\n";
}

AppSurroundings::AppSurroundings(std::vector<const char*> arguments)
    : timing(ShortAppTiming()),
      sessionTiming(ShortSessionTiming()),
      widgetTiming(ShortWidgetTiming()) {
  char pattern[] = "/tmp/schedutil-app-XXXXXX";
  // mkdtemp fills in the X's in place, which is why the pattern is a writable array.
  root_ = mkdtemp(pattern);
  std::filesystem::create_directories(root_ + "/sys/class/tty");
  SetEnumerationRootsForTesting(root_ + "/sys");
  settings_ = root_ + "/settings.ini";
  std::ofstream(settings_) << "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\n";
  setenv("SCHEDUTIL_SETTINGS", settings_.c_str(), 1);
  // The program name takes slot 0, so one given argument makes argc 2.
  arguments.insert(arguments.begin(), "schedutil");
  SetCommandLine(static_cast<int>(arguments.size()), arguments.data());
  Apply();
}

AppSurroundings::~AppSurroundings() {
  SetCommandLine(0, nullptr);
  SetTiming(LinkTiming{});
  SetSessionTiming(SessionTiming{});
  SetWidgetTiming(WidgetTiming{});
  SetEnumerationRootsForTesting("/sys");
  unsetenv("SCHEDUTIL_SETTINGS");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void AppSurroundings::Apply() const {
  SetTiming(timing);
  SetSessionTiming(sessionTiming);
  SetWidgetTiming(widgetTiming);
}

std::unique_ptr<sim::ControllerSim> AppSurroundings::StartController(int com,
                                                                     sim::Options options) const {
  std::string error;
  auto controller = sim::ControllerSim::Start(portDir(), com, options, &error);
  if (!controller) std::fprintf(stderr, "simulator: %s\n", error.c_str());
  return controller;
}
