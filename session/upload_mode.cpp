// SPDX-License-Identifier: MIT
#include "upload_mode.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <climits>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "connection_session.h"
#include "firmware_image.h"
#include "firmware_upload.h"
#include "firmware_words.h"
#include "script_target.h"
#include "terminal_progress.h"

namespace {

constexpr size_t kPathBuffer = PATH_MAX + 1;

// The bar on standard error, redrawn in place; nothing when it is no terminal.
class ProgressOnTerminal {
 public:
  // Asked once, here; with standard error redirected to a file, Show() draws nothing and Finish()
  // then adds no line break.
  ProgressOnTerminal() : shown_(isatty(STDERR_FILENO) == 1) {}
  void Show(uint64_t done, uint64_t total) {
    if (!shown_) return;
    // The width is asked again for every redraw, so the bar follows a resized terminal.
    const std::string line = ProgressBarLine(done, total, TerminalColumns(STDERR_FILENO));
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  // Leaves the bar's line, so that what follows starts on a line of its own.
  void Finish() {
    // Ends the line only if a bar stands on it; a second call in a row prints nothing.
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

const char* EndText(ConnectionSession::EndReason reason) {
  switch (reason) {
    case ConnectionSession::EndReason::kNoAnswer: return "no controller answered";
    case ConnectionSession::EndReason::kControllerLost: return "the controller stopped answering";
    case ConnectionSession::EndReason::kLineGone: return "the line went away";
    default: return "the connection ended";
  }
}

}  // namespace

// Arguments and file are checked first, and each failure there returns before the session exists.
// From then on the handlers below drive the upload from the event loop: statusReady starts it, and
// either its ended() or an earlier disconnected() sets the result and leaves the loop.
UploadModeResult RunUploadMode(int argc, char** argv) {
  char path[kPathBuffer];
  if (GetCmdLineArg("upload=", path, sizeof path) == 0) return UploadModeResult::kNotRequested;
  const ScriptTarget given = ScriptTargetFromCommandLine();
  if (given.kind == ScriptTarget::Kind::kAbsent) {
    std::fprintf(stderr, "schedutil: upload needs port=N or ip=ADDRESS\n");
    return UploadModeResult::kNoPort;
  }
  if (given.kind == ScriptTarget::Kind::kInvalid) {
    std::fprintf(stderr, "schedutil: %s\n", given.problem.c_str());
    return UploadModeResult::kNoPort;
  }
  const LinkTarget& target = given.target;
  const std::string where = TargetText(target);

  FirmwareImage firmware;
  // The image is loaded before any connection is made, so an unusable file leaves the controller
  // undisturbed.
  const FirmwareFileCheck check = firmware.LoadFile(path);
  if (!check.usable()) {
    std::fprintf(stderr, "schedutil: %s: %s\n", path, FirmwareFileReason(check).c_str());
    return UploadModeResult::kBadFile;
  }

  // Made before the session and the upload, and so destroyed after them. The handlers capture
  // these locals by reference, which holds because the loop runs inside this function.
  QCoreApplication application(argc, argv);
  ConnectionSession session;
  FirmwareUpload upload(session, firmware);
  ProgressOnTerminal progress;
  QElapsedTimer clock;
  UploadModeResult result = UploadModeResult::kDone;
  bool uploadStarted = false;

  // exit() only asks the loop to end: the calling handler still runs on to its own end, and a call
  // made before exec() has no effect.
  auto stop = [&](UploadModeResult outcome) {
    result = outcome;
    application.exit();
  };
  QObject::connect(&session, &ConnectionSession::statusReady, &session, [&] {
    // Only the first completed read starts the upload; a later statusReady must not start it
    // again.
    if (uploadStarted) return;
    // Set before Start(), so a disconnect from here on is left to the upload's ended() and is not
    // reported as a missing controller.
    uploadStarted = true;
    std::printf("controller %s answered on %s; uploading %u bytes from %s\n",
                session.ControllerName().toLocal8Bit().constData(), where.c_str(),
                firmware.Length(), path);
    // Standard output is buffered when it is piped; flushing puts this line out before the bar and
    // any error go to standard error.
    std::fflush(stdout);
    clock.start();
    progress.Show(0, firmware.Length());
    if (!upload.Start()) {
      std::fprintf(stderr, "schedutil: the boot loader's entry command did not go out\n");
      stop(UploadModeResult::kLinkFailed);
    }
  });
  QObject::connect(&upload, &FirmwareUpload::blockStarting, &session,
                   [&] { progress.Show(firmware.Offset(), firmware.Length()); });
  QObject::connect(&upload, &FirmwareUpload::ended, &session, [&](FirmwareUpload::Outcome outcome) {
    // Blocks are drawn as they start, so the last one never shows as finished; this draws the full
    // bar, on success only.
    if (outcome == FirmwareUpload::Outcome::kCompleted)
      progress.Show(firmware.Length(), firmware.Length());
    // Must come before the messages below, or they would be appended to the bar's line.
    progress.Finish();
    if (outcome != FirmwareUpload::Outcome::kCompleted) {
      // The words the window's box gives, in English.
      std::fprintf(stderr, "schedutil: %s\n", UploadStopReason(outcome, firmware.Offset()).c_str());
    }
    switch (outcome) {
      case FirmwareUpload::Outcome::kCompleted:
        // elapsed() gives milliseconds: 12340 prints as 12.3 s.
        std::printf("firmware updated: %u bytes in %.1f s\n", firmware.Length(),
                    static_cast<double>(clock.elapsed()) / 1000.0);
        return stop(UploadModeResult::kDone);
      case FirmwareUpload::Outcome::kRejected: return stop(UploadModeResult::kRejected);
      case FirmwareUpload::Outcome::kSilence: return stop(UploadModeResult::kBootLoaderSilent);
      case FirmwareUpload::Outcome::kWriteFailed:
      case FirmwareUpload::Outcome::kConnectionEnded: return stop(UploadModeResult::kLinkFailed);
    }
  });
  QObject::connect(&session, &ConnectionSession::disconnected, &session,
                   [&](ConnectionSession::EndReason reason) {
                     // Without this return, a line lost in mid-upload would be reported twice and
                     // its result replaced by kNoController.
                     if (uploadStarted) return;  // the upload's own end says it
                     if (reason == ConnectionSession::EndReason::kPortNotOpened) {
                       std::fprintf(stderr, "schedutil: %s did not open (%s)\n", where.c_str(),
                                    session.portError().c_str());
                       return stop(UploadModeResult::kPortFailed);
                     }
                     std::fprintf(stderr, "schedutil: %s: %s\n", where.c_str(), EndText(reason));
                     stop(UploadModeResult::kNoController);
                   });

  // Started only after all handlers are connected, since the session can end inside this call. The
  // disconnected() handler has then set the result already, but its exit() came before the loop,
  // so entering exec() would wait with nothing left to end it.
  session.StartDirect(target);
  // A port that does not open ends the session before the loop runs.
  if (session.state() != ConnectionSession::State::kIdle) application.exec();
  // After an upload the connection can still be open, and it is closed here. `uploadStarted` is
  // true by then, so the disconnected() handler leaves the result alone.
  if (session.state() != ConnectionSession::State::kIdle)
    session.Disconnect(ConnectionSession::EndReason::kSearchStopped);
  return result;
}
