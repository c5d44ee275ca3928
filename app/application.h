// SPDX-License-Identifier: MIT
// The application: its folders, the start of the window side after send
// mode has had its chance, and the shutdown order.
#pragma once

#include <QFont>

#include <string>

#include "program_paths.h"
#include "program_version.h"

inline constexpr const char* kProgramTitle = "QUILOR Scheduler Utility";

class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The data folders (PrepareDataFolder), created before send mode runs;
  // `dataFolder` is empty afterwards when this user's folder is not usable.
  void PrepareFolders();
  // Starts the toolkit, installs the face, makes the bold font, shows the
  // frame and runs the event loop; returns the loop's result. The face is
  // removed before this returns.
  int RunWindow(int argc, char** argv);

  std::string programFolder;
  std::string sharedDataFolder;  // every user's folder lies below it
  std::string dataFolder;        // this user's own
  std::string settingsFile;
  std::string programName;
  QFont boldFont;
};

// True when a window can be shown: a display to connect to, or a platform
// chosen explicitly (QT_QPA_PLATFORM).
bool WindowSystemAvailable();
