// SPDX-License-Identifier: MIT
#include "backup_mode.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "change_words.h"
#include "command_line.h"
#include "connection_session.h"
#include "intel_hex.h"
#include "script_target.h"
#include "settings_file.h"
#include "settings_image.h"
#include "settings_import.h"

namespace {

// One more than the longest path the system takes, so that a value cut to
// fit is seen as too long rather than naming another file.
constexpr size_t kPathBuffer = PATH_MAX + 1;

// The file's image, or nullopt after saying on standard error why not.
std::optional<HexImage> ReadImportFile(const std::string& path) {
  SettingsFile file = ReadSettingsFile(path);
  switch (file.error) {
    case SettingsFileError::kNone: return std::move(file.image);
    case SettingsFileError::kUnreadable:
      std::fprintf(stderr, "schedutil: %s: cannot be read\n", path.c_str());
      break;
    case SettingsFileError::kTooLarge:
      std::fprintf(stderr, "schedutil: %s: larger than 1 MiB, not a settings file\n", path.c_str());
      break;
    case SettingsFileError::kNotHex:
      // Only an error tied to a line gets the path:line form; a line of 0 leaves the path alone.
      if (file.image.line > 0)
        std::fprintf(stderr, "%s:%zu: %s\n", path.c_str(), file.image.line,
                     HexErrorText(file.image.error));
      else
        std::fprintf(stderr, "%s: %s\n", path.c_str(), HexErrorText(file.image.error));
      break;
    case SettingsFileError::kSendStringTooLong:
      std::fprintf(stderr, "%s:%zu: entry #%02d: a send-string length of %u, above %zu\n",
                   path.c_str(), file.overlong.line, file.overlong.entry,
                   unsigned{file.overlong.length}, kPayloadCapacity);
      break;
  }
  return std::nullopt;
}

// What ends the connection before the entries are read, in words.
const char* EndBeforeReadText(ConnectionSession::EndReason reason) {
  // Each text is a printf format with exactly one %s, which OnEnded fills with the target's name;
  // a new case must keep to that.
  switch (reason) {
    case ConnectionSession::EndReason::kNoAnswer: return "no controller answered on %s\n";
    case ConnectionSession::EndReason::kLineGone: return "the line to %s went away\n";
    default: return "the controller on %s stopped answering while read\n";
  }
}

// One export or import from start to end, driven by the session's signals: Run starts the
// connection, OnRead picks the job by whether file_ is set, and Finish records the result and
// stops the loop.
class BackupRun {
 public:
  BackupRun(QCoreApplication& application, std::string where, std::string exportPath,
            std::optional<HexImage> file)
      : application_(application),
        where_(std::move(where)),
        exportPath_(std::move(exportPath)),
        file_(std::move(file)) {
    QObject::connect(&session_, &ConnectionSession::statusReady, &session_, [this] { OnRead(); });
    QObject::connect(&session_, &ConnectionSession::disconnected, &session_,
                     [this](ConnectionSession::EndReason reason) { OnEnded(reason); });
  }

  BackupModeResult Run(const LinkTarget& target) {
    // A serial port opens inside this call, so its failure may already have gone through OnEnded
    // and Finish. Qt's exit() does nothing before exec(), so entering the loop after that would
    // wait for ever.
    session_.StartDirect(target);
    // A port that does not open ends the session before the loop runs.
    if (session_.state() != ConnectionSession::State::kIdle && !finished_) application_.exec();
    // A finished run can leave the session connected. This reason skips the wait a user's
    // disconnect makes, which Finish has already done; the signal it raises reaches OnEnded with
    // finished_ set, so the result stands.
    if (session_.state() != ConnectionSession::State::kIdle)
      session_.Disconnect(ConnectionSession::EndReason::kSearchStopped);
    return result_;
  }

 private:
  // Ends the run once the link is quiet: nothing the controller was asked
  // is cut off on the line.
  void Finish(BackupModeResult result) {
    // The first result stands: an end of the connection that follows cannot overwrite it.
    if (finished_) return;
    finished_ = true;
    result_ = result;
    // WhenLinkQuiet drops its callback when the link is closed, so that case has to leave the loop
    // directly.
    if (session_.LinkOpen()) {
      session_.WhenLinkQuiet([this] { application_.exit(); });
      return;
    }
    application_.exit();
  }

  // The session queues its status query behind the forty entry reads, so the records are complete
  // when this first runs.
  void OnRead() {
    if (read_) return;  // a later status reply asks nothing new
    read_ = true;
    std::printf("read %d entries\n", kScheduleCount);
    std::fflush(stdout);
    if (!file_) {
      Export();
      return;
    }
    Import();
  }

  void Export() {
    std::string error;
    if (!WriteFileAtomically(exportPath_, WriteIntelHex(SettingsImageOf(session_.Records())),
                             &error)) {
      std::fprintf(stderr, "schedutil: %s: not written (%s)\n", exportPath_.c_str(), error.c_str());
      Finish(BackupModeResult::kBadFile);
      return;
    }
    std::printf("exported %d entries to %s\n", kScheduleCount, exportPath_.c_str());
    Finish(BackupModeResult::kDone);
  }

  void Import() {
    ImportPlan plan = PlanImportFromFile(session_.Records(), *file_, ChangeWords{});
    // What is about to be written, in the words the window's question uses.
    for (const std::string& line : plan.lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (plan.writes.empty()) {
      std::printf("nothing to write\n");
      Finish(BackupModeResult::kDone);
      return;
    }
    // The writes are moved out here, so plan.writes must not be used below. The object is built in
    // place because a QObject can be neither copied nor moved.
    import_.emplace(session_, plan.wanted, std::move(plan.writes));
    QObject::connect(&*import_, &SettingsImport::ended, &session_,
                     [this](SettingsImport::Outcome outcome) { OnImported(outcome); });
    // When Start refuses, the handler is called directly, so that the run still gets a result and
    // leaves the loop.
    if (!import_->Start()) OnImported(SettingsImport::Outcome::kConnectionEnded);
  }

  void OnImported(SettingsImport::Outcome outcome) {
    switch (outcome) {
      case SettingsImport::Outcome::kCompleted:
        std::printf("wrote %d units to %d entries\n", import_->written(), import_->entryCount());
        Finish(BackupModeResult::kDone);
        return;
      case SettingsImport::Outcome::kNotAcknowledged:
        std::fprintf(stderr,
                     "schedutil: entry #%02d: a write was not acknowledged; import stopped "
                     "after %d of %d writes\n",
                     import_->failedEntry(), import_->written(), import_->total());
        Finish(BackupModeResult::kWriteNotAcknowledged);
        return;
      case SettingsImport::Outcome::kConnectionEnded:
        std::fprintf(stderr,
                     "schedutil: the connection to %s ended during the import, after %d of %d "
                     "writes\n",
                     where_.c_str(), import_->written(), import_->total());
        Finish(BackupModeResult::kWriteNotAcknowledged);
        return;
    }
  }

  void OnEnded(ConnectionSession::EndReason reason) {
    // Tested before read_: if the line goes while Finish waits for quiet, the session clears the
    // waiting callback, and this exit is what ends the loop.
    if (finished_) {
      application_.exit();
      return;
    }
    if (read_) {
      // The import says for itself how it ended; an export is done by now.
      return;
    }
    if (reason == ConnectionSession::EndReason::kPortNotOpened) {
      std::fprintf(stderr, "schedutil: %s did not open (%s)\n", where_.c_str(),
                   session_.portError().c_str());
      Finish(BackupModeResult::kPortFailed);
      return;
    }
    std::fprintf(stderr, "schedutil: ");
    std::fprintf(stderr, EndBeforeReadText(reason), where_.c_str());
    Finish(BackupModeResult::kNoController);
  }

  QCoreApplication& application_;
  const std::string where_;
  const std::string exportPath_;
  const std::optional<HexImage> file_;
  // Declared before import_, so the import, which works on the session, is destroyed first.
  ConnectionSession session_;
  std::optional<SettingsImport> import_;
  // Stands if the loop ends without any call to Finish.
  BackupModeResult result_ = BackupModeResult::kNoController;
  bool read_ = false;
  bool finished_ = false;
};

}  // namespace

BackupModeResult RunBackupMode(int argc, char** argv) {
  char exportPath[kPathBuffer];
  char importPath[kPathBuffer];
  const ScriptTarget target = ScriptTargetFromCommandLine();
  const size_t exportLength = GetCmdLineArg("export=", exportPath, sizeof exportPath);
  const size_t importLength = GetCmdLineArg("import=", importPath, sizeof importPath);
  const bool exporting = exportLength > 0;
  const bool importing = importLength > 0;
  // A target without a file key, or a file key without a target, is no request and prints nothing.
  if (target.kind == ScriptTarget::Kind::kAbsent || (!exporting && !importing))
    return BackupModeResult::kNotRequested;
  if (exporting && importing) {
    std::fprintf(stderr, "schedutil: give export= or import=, not both\n");
    return BackupModeResult::kBothGiven;
  }
  // The key not given has length 0, so the larger length is that of the one in use. With a
  // PATH_MAX of 4096, a name of 4095 characters passes and one of 4096 is refused, as the limit
  // counts the terminating null.
  if (std::max(exportLength, importLength) >= PATH_MAX) {
    std::fprintf(stderr, "schedutil: the file name is too long\n");
    return BackupModeResult::kBadFile;
  }

  // A refused file is refused before the controller hears anything.
  std::optional<HexImage> file;
  if (importing) {
    file = ReadImportFile(importPath);
    if (!file) return BackupModeResult::kBadFile;
  }

  // Checked after the file, so with both at fault the result is kBadFile.
  if (target.kind == ScriptTarget::Kind::kInvalid) {
    std::fprintf(stderr, "schedutil: %s\n", target.problem.c_str());
    return BackupModeResult::kPortFailed;
  }
  // Built before the run and destroyed after it: the session's timers and queued calls need the
  // application's event loop.
  QCoreApplication application(argc, argv);
  // In an export `file` is still empty here, which is what makes OnRead export.
  BackupRun run(application, TargetText(target.target), exporting ? exportPath : "",
                std::move(file));
  return run.Run(target.target);
}
