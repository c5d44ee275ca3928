// schedutil: the utility's entry point. Backup mode ("port=" or "ip=" with
// "export=" or "import=") and send mode ("port=" or "ip=" with "send=") are
// decided before the toolkit starts, so they run without any display.
#include <cstdio>
#include <cstring>
#include <string>

#include "application.h"
#include "backup_mode.h"
#include "command_line.h"
#include "debug_trace.h"
#include "send_mode.h"
#include "upload_mode.h"

namespace {

// Exit statuses besides the window's own (0).
constexpr int kExitSent = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitNoDisplay = 2;
// Backup mode's, one per failure class.
constexpr int kExitPortFailed = 3;
constexpr int kExitNoController = 4;
constexpr int kExitBadFile = 5;
constexpr int kExitWriteNotAcknowledged = 6;
constexpr int kExitBothGiven = 7;
// Upload mode's own.
constexpr int kExitUploadRejected = 8;
constexpr int kExitBootLoaderSilent = 9;
constexpr int kExitUploadLineFailed = 10;

int ExitStatusOf(UploadModeResult result) {
  switch (result) {
    case UploadModeResult::kNotRequested:
    case UploadModeResult::kDone: return 0;
    case UploadModeResult::kNoPort:
    case UploadModeResult::kPortFailed: return kExitPortFailed;
    case UploadModeResult::kNoController: return kExitNoController;
    case UploadModeResult::kBadFile: return kExitBadFile;
    case UploadModeResult::kRejected: return kExitUploadRejected;
    case UploadModeResult::kBootLoaderSilent: return kExitBootLoaderSilent;
    case UploadModeResult::kLinkFailed: return kExitUploadLineFailed;
  }
  return kExitUploadLineFailed;
}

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
      "  3   the port did not open, ip= gave no address, or upload= came without\n"
      "      port= or ip=\n"
      "  4   no controller: none answered, or it stopped answering or its line went\n"
      "      away before the entries were read\n"
      "  5   a bad file: unreadable, refused, over 1 MiB, not a firmware image, a\n"
      "      name too long, or the export could not be written\n"
      "  6   import=: a write was not acknowledged, or the connection ended during\n"
      "      the import; it stopped there\n"
      "  7   export= with import=, or upload= with either: nothing was done\n"
      "  8   upload=: the boot loader refused a block five times in a row\n"
      "  9   upload=: the boot loader stopped answering for 10 seconds\n"
      "  10  upload=: the line failed during the upload: a block did not go out, or\n"
      "      the device went away or the server closed or reset the connection\n"
      "\n"
      "COM port N is the entry COM<N> of $SCHEDUTIL_PORT_DIR (default\n"
      "/etc/schedutil/ports), a link to the serial device. More in man schedutil.\n");
}

bool HasOption(int argc, char** argv, const char* option) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], option) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (HasOption(argc, argv, "--help") || HasOption(argc, argv, "-h")) {
    PrintUsage();
    return 0;
  }
  if (HasOption(argc, argv, "--version")) {
    std::printf("schedutil %s\n", kProgramVersion);
    return 0;
  }
  SetCommandLine(argc, argv);
  SetDebugTrace(DebugSwitchGiven());

  Application app;
  app.PrepareFolders();
  char unused[2];
  if (GetCmdLineArg("upload=", unused, sizeof unused) > 0) {
    if (GetCmdLineArg("export=", unused, sizeof unused) > 0 ||
        GetCmdLineArg("import=", unused, sizeof unused) > 0) {
      std::fprintf(stderr, "schedutil: upload= cannot be given with export= or import=\n");
      return kExitBothGiven;
    }
    return ExitStatusOf(RunUploadMode(argc, argv));
  }
  switch (RunBackupMode(argc, argv)) {
    case BackupModeResult::kNotRequested: break;
    case BackupModeResult::kDone: return 0;
    case BackupModeResult::kBothGiven: return kExitBothGiven;
    case BackupModeResult::kPortFailed: return kExitPortFailed;
    case BackupModeResult::kNoController: return kExitNoController;
    case BackupModeResult::kBadFile: return kExitBadFile;
    case BackupModeResult::kWriteNotAcknowledged: return kExitWriteNotAcknowledged;
  }
  std::string why;
  switch (RunSendMode(&why)) {
    case SendModeResult::kSent: return kExitSent;
    case SendModeResult::kWriteFailed:
      std::fprintf(stderr, "schedutil: the run command was not written in full\n");
      return kExitWriteFailed;
    case SendModeResult::kPortFailed:
      std::fprintf(stderr, "schedutil: send mode: the port did not open (%s)\n", why.c_str());
      break;
    case SendModeResult::kNotRequested: break;
  }
  if (!WindowSystemAvailable()) {
    std::fprintf(stderr,
                 "schedutil: no display to show the window on (DISPLAY is not set); "
                 "send mode needs port=N (or ip=ADDRESS) and send=M\n");
    return kExitNoDisplay;
  }
  return app.RunWindow(argc, argv);
}
