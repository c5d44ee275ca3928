#include "backup_mode.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "change_words.h"
#include "command_line.h"
#include "headless_dialogue.h"
#include "intel_hex.h"
#include "record_writes.h"
#include "script_target.h"
#include "settings_file.h"
#include "settings_image.h"

namespace {

// One more than the longest path the system takes, so that a value cut to
// fit is seen as too long rather than naming another file.
constexpr size_t kPathBuffer = PATH_MAX + 1;

std::span<const ScheduleRecord, kScheduleCount> RecordsOf(const ControllerProtocol& controller) {
  return std::span<const ScheduleRecord, kScheduleCount>(controller.schedules);
}

// The file's image, or nullopt after saying on standard error why not.
std::optional<HexImage> ReadImportFile(const std::string& path) {
  SettingsFile file = ReadSettingsFile(path);
  switch (file.error) {
    case SettingsFileError::kNone:
      return std::move(file.image);
    case SettingsFileError::kUnreadable:
      std::fprintf(stderr, "schedutil: %s: cannot be read\n", path.c_str());
      break;
    case SettingsFileError::kTooLarge:
      std::fprintf(stderr, "schedutil: %s: larger than 1 MiB, not a settings file\n", path.c_str());
      break;
    case SettingsFileError::kNotHex:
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

BackupModeResult Export(ControllerProtocol& controller, const std::string& path) {
  std::string error;
  if (!WriteFileAtomically(path, WriteIntelHex(SettingsImageOf(RecordsOf(controller))), &error)) {
    std::fprintf(stderr, "schedutil: %s: not written (%s)\n", path.c_str(), error.c_str());
    return BackupModeResult::kBadFile;
  }
  std::printf("exported %d entries to %s\n", kScheduleCount, path.c_str());
  return BackupModeResult::kDone;
}

BackupModeResult Import(ControllerProtocol& controller, HeadlessDialogue& dialogue, const HexImage& file) {
  const ScheduleTable wanted = RecordsWithFile(RecordsOf(controller), file);
  // What is about to be written, in the words the window's question uses.
  for (const std::string& line : DescribeImport(RecordsOf(controller), wanted, ChangeWords{}))
    std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::vector<int> entryOfWrite;  // in the order the writes are queued
  size_t entriesChanged = 0;
  for (int k = 1; k <= kScheduleCount; ++k) {
    const std::vector<RecordWrite> writes = WritesToMatch(controller.schedules[k - 1], wanted[k - 1]);
    if (writes.empty()) continue;
    ++entriesChanged;
    // The write command takes its bytes from the controller's copy.
    controller.schedules[k - 1] = wanted[k - 1];
    for (const RecordWrite& write : writes) {
      controller.SendWriteEntry(k, write.unit.offset, write.unit.count);
      entryOfWrite.push_back(k);
    }
  }
  if (entryOfWrite.empty()) {
    std::printf("nothing to write\n");
    return BackupModeResult::kDone;
  }
  const size_t acknowledged = dialogue.AwaitWrites(entryOfWrite);
  if (acknowledged < entryOfWrite.size()) {
    std::fprintf(stderr,
                 "schedutil: entry #%02d: a write was not acknowledged; import stopped "
                 "after %zu of %zu writes\n",
                 entryOfWrite[acknowledged], acknowledged, entryOfWrite.size());
    return BackupModeResult::kWriteNotAcknowledged;
  }
  std::printf("wrote %zu units to %zu entries\n", acknowledged, entriesChanged);
  return BackupModeResult::kDone;
}

}  // namespace

BackupModeResult RunBackupMode(ControllerProtocol& controller) {
  char exportPath[kPathBuffer];
  char importPath[kPathBuffer];
  const ScriptTarget target = ScriptTargetFromCommandLine();
  const size_t exportLength = GetCmdLineArg("export=", exportPath, sizeof exportPath);
  const size_t importLength = GetCmdLineArg("import=", importPath, sizeof importPath);
  const bool exporting = exportLength > 0;
  const bool importing = importLength > 0;
  if (target.kind == ScriptTarget::Kind::kAbsent || (!exporting && !importing))
    return BackupModeResult::kNotRequested;
  if (exporting && importing) {
    std::fprintf(stderr, "schedutil: give export= or import=, not both\n");
    return BackupModeResult::kBothGiven;
  }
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

  if (target.kind == ScriptTarget::Kind::kInvalid) {
    std::fprintf(stderr, "schedutil: %s\n", target.problem.c_str());
    return BackupModeResult::kPortFailed;
  }
  const std::string where = TargetText(target.target);
  HeadlessDialogue dialogue(controller);
  std::string why;
  if (!dialogue.Open(target.target, &why)) {
    std::fprintf(stderr, "schedutil: %s did not open (%s)\n", where.c_str(), why.c_str());
    return BackupModeResult::kPortFailed;
  }
  if (!dialogue.Identify()) {
    std::fprintf(stderr, "schedutil: no controller answered on %s\n", where.c_str());
    return BackupModeResult::kNoController;
  }
  if (!dialogue.ReadAllEntries()) {
    std::fprintf(stderr, "schedutil: the controller on %s stopped answering while read\n",
                 where.c_str());
    return BackupModeResult::kNoController;
  }
  std::printf("read %d entries\n", kScheduleCount);
  std::fflush(stdout);
  return exporting ? Export(controller, exportPath) : Import(controller, dialogue, *file);
}
