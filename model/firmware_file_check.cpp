/*
 * Turns the outcome of a firmware file check into an English phrase, picking the words by
 * `problem` and adding the size or system error where the case has one.
 */
#include "firmware_file_check.h"

#include <cstring>

std::string DescribeFirmwareProblem(const FirmwareFileCheck& check) {
  switch (check.problem) {
    case FirmwareFileProblem::kNone: return {};
    case FirmwareFileProblem::kUnreadable:
      // osError is the errno saved when the open or read failed; errno itself may have changed
      // since.
      return std::string("cannot be read: ") + std::strerror(check.osError);
    case FirmwareFileProblem::kNotAFile: return "not a regular file";
    case FirmwareFileProblem::kEmpty: return "the file is empty";
    case FirmwareFileProblem::kTooLarge:
      return "the file has " + std::to_string(check.size) + " bytes; a firmware file has at most " +
             std::to_string(kLargestFirmwareFile) + " bytes";
    case FirmwareFileProblem::kChanged: return "the file changed while it was read";
    case FirmwareFileProblem::kNoMemory:
      return "not enough memory for its " + std::to_string(check.size) + " bytes";
    case FirmwareFileProblem::kNotFirmware:
      return "not a firmware image: its blocks do not end exactly at its last byte, 0x59";
  }
  return {};
}
