// SPDX-License-Identifier: MIT
#include "firmware_words.h"

#include <cstring>

#include "lang_format.h"

namespace {

// Offsets and sizes stay below kLargestFirmwareFile, well inside an int.
int Int(uint64_t value) { return static_cast<int>(value); }

}  // namespace

// Each problem picks its format and passes the values in the order the default English text uses
// them, so a new placeholder needs a matching argument here.
std::string FirmwareFileReason(const FirmwareFileCheck& check, const FirmwareWords& words) {
  switch (check.problem) {
    case FirmwareFileProblem::kNone: return check.blocks == 0 ? words.noBlock : std::string();
    case FirmwareFileProblem::kUnreadable:
      return FormatCheckedText(words.unreadable, {std::strerror(check.osError)});
    case FirmwareFileProblem::kNotAFile: return words.notAFile;
    case FirmwareFileProblem::kEmpty: return words.empty;
    case FirmwareFileProblem::kTooLarge:
      // The size may be far beyond an int: it goes as text.
      return FormatCheckedText(words.tooLarge,
                               {std::to_string(check.size), Int(kLargestFirmwareFile)});
    case FirmwareFileProblem::kChanged: return words.changed;
    case FirmwareFileProblem::kNoMemory:
      return FormatCheckedText(words.noMemory, {std::to_string(check.size)});
    case FirmwareFileProblem::kNoEndMark:
      // The braces widen the byte to an int, so it is formatted as a number: a last byte of 26
      // reads 0x1A.
      return FormatCheckedText(words.noEndMark, {int{check.lastByte}});
    case FirmwareFileProblem::kRunsPastEnd:
      // The end mark is the file's last byte, hence size - 1: in a file of 513 bytes it is at byte
      // 512.
      return FormatCheckedText(words.runsPastEnd, {Int(check.blockOffset), Int(check.size - 1)});
  }
  // Reached only by a value that has no case above.
  return {};
}

std::string UploadStopReason(FirmwareUpload::Outcome outcome, uint32_t offset,
                             const FirmwareWords& words) {
  // The four stops take the same single argument, so the switch only picks the format and one call
  // fills in the offset. It stays null for an outcome without a case, which gives an empty text.
  const std::string* format = nullptr;
  switch (outcome) {
    case FirmwareUpload::Outcome::kCompleted: return {};
    case FirmwareUpload::Outcome::kRejected: format = &words.rejected; break;
    case FirmwareUpload::Outcome::kSilence: format = &words.silence; break;
    case FirmwareUpload::Outcome::kWriteFailed: format = &words.writeFailed; break;
    case FirmwareUpload::Outcome::kConnectionEnded: format = &words.connectionEnded; break;
  }
  return format ? FormatCheckedText(*format, {Int(offset)}) : std::string();
}
