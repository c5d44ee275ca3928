// SPDX-License-Identifier: MIT
// schedutil: the utility's entry point. The command line is checked first,
// and a scripted form (send mode, export, import, upload, each with "port="
// or "ip=") is decided before the toolkit starts, so it runs without any
// display. What was typed wrong is said before any port is opened.
#include <cstdio>
#include <cstring>
#include <string>

#include "application.h"
#include "backup_mode.h"
#include "command_line.h"
#include "command_line_check.h"
#include "debug_trace.h"
#include "send_mode.h"
#include "upload_mode.h"

namespace {

// Exit statuses besides the window's own (0).
constexpr int kExitSent = 0;
// Scripts see these numbers, and PrintUsage spells them out again as plain text, so a changed
// value must be changed there too.
constexpr int kExitWriteFailed = 1;
// Also returned when send= could not open its port and there is no display to fall back on;
// kExitPortFailed belongs to the backup and upload modes.
constexpr int kExitNoDisplay = 2;
// Backup mode's, one per failure class.
constexpr int kExitPortFailed = 3;
constexpr int kExitNoController = 4;
constexpr int kExitBadFile = 5;
constexpr int kExitWriteNotAcknowledged = 6;
// Returned from two places: main, when the command line check finds forms given together, and the
// backup mode's own result.
constexpr int kExitBothGiven = 7;
// Upload mode's own.
constexpr int kExitUploadRejected = 8;
constexpr int kExitBootLoaderSilent = 9;
constexpr int kExitUploadLineFailed = 10;
// Every form's: an argument no form takes, a form without its value or its
// target, a target that names nothing. The number is the usage status of
// sysexits.h, apart from the failures above, which count up from 1.
constexpr int kExitCommandLine = 64;

// Failures that upload shares with backup mode, such as a port that did not open, get the same
// number in both, so a script can treat them alike.
int ExitStatusOf(UploadModeResult result) {
  switch (result) {
    case UploadModeResult::kNotRequested:
    case UploadModeResult::kDone: return 0;
    case UploadModeResult::kNoPort: return kExitCommandLine;
    case UploadModeResult::kPortFailed: return kExitPortFailed;
    case UploadModeResult::kNoController: return kExitNoController;
    case UploadModeResult::kBadFile: return kExitBadFile;
    case UploadModeResult::kRejected: return kExitUploadRejected;
    case UploadModeResult::kBootLoaderSilent: return kExitBootLoaderSilent;
    case UploadModeResult::kLinkFailed: return kExitUploadLineFailed;
  }
  // The switch has no default, which lets a compiler warn about an enumerator added without a
  // status. This line serves a value outside the enumeration and counts it as a failure.
  return kExitUploadLineFailed;
}

int ExitStatusOf(BackupModeResult result) {
  switch (result) {
    // main asks for backup mode only after the check has chosen export or import, so a mode that
    // then finds nothing requested points to an unusable command line, not to success.
    case BackupModeResult::kNotRequested: return kExitCommandLine;
    case BackupModeResult::kDone: return 0;
    case BackupModeResult::kBothGiven: return kExitBothGiven;
    case BackupModeResult::kPortFailed: return kExitPortFailed;
    case BackupModeResult::kNoController: return kExitNoController;
    case BackupModeResult::kBadFile: return kExitBadFile;
    case BackupModeResult::kWriteNotAcknowledged: return kExitWriteNotAcknowledged;
  }
  return kExitCommandLine;
}

// The whole text is the format string of printf and no arguments follow it, so a percent sign
// added to it has to be written twice.
void PrintUsage() {
  std::printf(
      "Usage: schedutil [port=N | ip=ADDRESS] [/debug]\n"
      "       schedutil port=N send=M [/debug]\n"
      "       schedutil port=N export=FILE [/debug]\n"
      "       schedutil port=N import=FILE [/debug]\n"
      "       schedutil port=N upload=FILE [/debug]\n"
      "       schedutil ip=ADDRESS send=M|export=FILE|import=FILE|upload=FILE [/debug]\n"
      "       schedutil --help | --version\n"
      "\n"
      "Configuration utility for the schedule controller.\n"
      "\n"
      "  port=N send=M   tell the controller on COM port N to run entry M now,\n"
      "                  then exit without a window\n"
      "  port=N export=FILE\n"
      "                  read the forty entries of the controller on COM port N\n"
      "                  into the settings file FILE (Intel HEX), without a window\n"
      "  port=N import=FILE\n"
      "                  write the entries of the settings file FILE to the\n"
      "                  controller on COM port N, only what differs, without a\n"
      "                  window\n"
      "  port=N upload=FILE\n"
      "                  update the firmware of the controller on COM port N\n"
      "                  from the image FILE, without a window; a progress bar\n"
      "                  is drawn on standard error when it is a terminal\n"
      "  ip=ADDRESS      in place of port=N in each of the above: the controller\n"
      "                  behind a serial device server, over TCP. ADDRESS is\n"
      "                  HOST, HOST:TCPPORT or [IPv6]:TCPPORT (TCP port 4001 when\n"
      "                  none is given); rfc2217://HOST:TCPPORT also sets the\n"
      "                  server's line to 9600 8N1 (RFC 2217). ip= wins over port=\n"
      "  port=N, ip=A    alone: a connection target offered in the window\n"
      "  /debug          trace every frame sent and received on standard error\n"
      "  --help          show this text\n"
      "  --version       show the version\n"
      "\n"
      // The manual page's EXIT STATUS lists the same statuses in the same
      // words; the install test holds the two together.
      "Exit status:\n"
      "  0   done: sent, exported, imported (or nothing to write), updated, or the\n"
      "      window closed; also after --help and --version\n"
      "  1   send=: the port opened but the run command was not written in full\n"
      "  2   no display for the window (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM\n"
      "      unset), and no scripted form was done: none was given, or the port of\n"
      "      send= did not open\n"
      "  3   the port did not open\n"
      "  4   no controller: none answered, or it stopped answering or its line went\n"
      "      away before the entries were read\n"
      "  5   a bad file: unreadable, refused, over 1 MiB, not a firmware image, a\n"
      "      name too long, or the export could not be written\n"
      "  6   import=: a write was not acknowledged, or the connection ended during\n"
      "      the import; it stopped there\n"
      "  7   two of send=, export=, import= and upload= given together: nothing\n"
      "      was done\n"
      "  8   upload=: the boot loader refused a block five times in a row\n"
      "  9   upload=: the boot loader stopped answering for 10 seconds\n"
      "  10  upload=: the line failed during the upload: a block did not go out, or\n"
      "      the device went away or the server closed or reset the connection\n"
      "  64  the command line is unknown or incomplete: an unknown key, a form\n"
      "      without its value or without port= or ip=, a port= that is no COM port\n"
      "      number, an ip= that is no address; nothing was done, no port opened\n"
      "\n"
      "N is a COM port number as the window takes it: 3, COM3 or com3. COM port N\n"
      "is the entry COM<N> of $SCHEDUTIL_PORT_DIR (default /etc/schedutil/ports),\n"
      "a link to the serial device. More in man schedutil.\n");
}

// Compares whole arguments at any position after the program name: --help matches, --help=x does
// not.
bool HasOption(int argc, char** argv, const char* option) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], option) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version are handled before the command line is checked, so they work and return 0
  // even beside arguments that would be refused. When both are given, help wins.
  if (HasOption(argc, argv, "--help") || HasOption(argc, argv, "-h")) {
    PrintUsage();
    return 0;
  }
  if (HasOption(argc, argv, "--version")) {
    std::printf("schedutil %s\n", kProgramVersion);
    return 0;
  }
  // Has to come first: the debug switch, the check and send mode are not handed argv and depend on
  // the stored command line.
  SetCommandLine(argc, argv);
  SetDebugTrace(DebugSwitchGiven());
  // Asked once and reused, so the check, the send fallback and the window case below cannot
  // disagree about the display.
  const bool windowPossible = WindowSystemAvailable();
  const CommandLineCheck check = CheckCommandLine(windowPossible);
  // Problems are printed before the verdict is looked at, so they appear even when the verdict is
  // to run.
  for (const std::string& problem : check.problems)
    std::fprintf(stderr, "schedutil: %s\n", problem.c_str());
  switch (check.verdict) {
    case CommandLineCheck::Verdict::kRun: break;
    // Both refusals return before the Application exists, so a rejected command line creates no
    // data folders.
    case CommandLineCheck::Verdict::kUnknownOrIncomplete: return kExitCommandLine;
    case CommandLineCheck::Verdict::kGivenTogether: return kExitBothGiven;
  }

  Application app;
  app.PrepareFolders();
  // Upload, export and import always end the program here with their own status. Only the send and
  // window cases can leave the switch, and what leaves it goes on to RunWindow, where the toolkit
  // starts.
  switch (check.form) {
    case ScriptedForm::kUpload: return ExitStatusOf(RunUploadMode(argc, argv));
    case ScriptedForm::kExport:
    case ScriptedForm::kImport: return ExitStatusOf(RunBackupMode(argc, argv));
    case ScriptedForm::kSend: {
      std::string why;
      // Take port=3 send=5. If the command is sent the status is 0, and if the port opens but the
      // write falls short it is 1. If the port does not open, the reason is printed and the window
      // opens where a display exists; without one the status is 2.
      switch (RunSendMode(&why)) {
        case SendModeResult::kSent: return kExitSent;
        case SendModeResult::kWriteFailed:
          std::fprintf(stderr, "schedutil: the run command was not written in full\n");
          return kExitWriteFailed;
        case SendModeResult::kPortFailed:
          // The window follows, where there is a display for it.
          std::fprintf(stderr, "schedutil: %s\n", why.c_str());
          if (!windowPossible) return kExitNoDisplay;
          break;
        case SendModeResult::kNotRequested: break;
      }
      break;
    }
    case ScriptedForm::kWindow:
      // The window form has nothing to fall back on, so a missing display ends the program here
      // with a hint at the scripted forms, before QApplication is constructed; Qt aborts the
      // process when it finds no usable platform.
      if (!windowPossible) {
        std::fprintf(stderr,
                     "schedutil: no display to show the window on (DISPLAY is not set); "
                     "without one, give port=N or ip=ADDRESS with send=, export=, import= or "
                     "upload= (schedutil --help)\n");
        return kExitNoDisplay;
      }
      break;
  }
  return app.RunWindow(argc, argv);
}
