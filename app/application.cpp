// SPDX-License-Identifier: MIT
#include "application.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

#include "close_on_stop_signal.h"
#include "connection_session.h"
#include "embedded_font.h"
#include "finish_before_close.h"
#include "interface_font.h"
#include "main_form.h"
#include "main_window.h"
#include "stop_signals.h"

namespace {

// A variable that exists but is empty counts as not set, so DISPLAY= with nothing after it does
// not promise a display.
bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool WindowSystemAvailable() {
  return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY") ||
         EnvironmentSet("QT_QPA_PLATFORM");
}

Application::Application() {
  const ProgramPaths paths = ResolveProgramPaths();
  programName = paths.programName;
  programFolder = paths.programFolder;
  sharedDataFolder = paths.sharedDataFolder;
  dataFolder = paths.dataFolder;
  settingsFile = paths.settingsFile;
}

Application::~Application() = default;

// Overwrites the folder the constructor resolved, so code that uses dataFolder has to run after
// this call.
void Application::PrepareFolders() { dataFolder = PrepareDataFolder(sharedDataFolder); }

int Application::RunWindow(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(programName));
  QApplication::setApplicationVersion(kProgramVersion);
  // Ties the window to the installed desktop entry (Wayland's app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("schedutil"));
  WatchStopSignals(application);

  InstallEmbeddedFonts();
  const QString face = QString::fromStdString(EmbeddedFaceName());
  boldFont = CreateUiFont(true, face);
  // Every form names the face at 9 points.
  QFont formFont(face);
  formFont.setPointSize(kUiFontPoints);
  QApplication::setFont(formFont);

  int result = 0;
  {
    // The session is declared before the frame, so it is destroyed after it: the form holds a
    // reference to it until its own end.
    ConnectionSession session;
    MainWindow frame;
    frame.SetForm(new MainForm(session, programFolder, settingsFile, boldFont));
    FinishWritesBeforeClose(&frame, session);
    auto* stop = new CloseOnStopSignal(&frame, session);
    SetStopSignalHandler([stop](int signalNumber) { stop->Stop(signalNumber); });
    frame.show();
    result = application.exec();
    // The handler holds a raw pointer to an object built around the frame and the session.
    // Clearing it before the block ends keeps a late signal from reaching them once they are gone.
    SetStopSignalHandler(nullptr);
  }
  // The Application outlives this call, so its font is replaced by a default one before the
  // embedded face is withdrawn.
  boldFont = QFont();
  RemoveEmbeddedFonts();
  return result;
}
