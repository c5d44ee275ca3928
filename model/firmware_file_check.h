// Why a firmware file was refused, and the largest one taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_stamp.h"

// The largest ATmega holds 256 KiB of flash, its boot loader included. Even
// cut into blocks of one payload byte each (three file bytes per byte of
// flash) its image stays below 768 KiB, so a larger file is no image for this
// boot loader. The cap also keeps a load to one short read of at most 1 MiB.
inline constexpr uint64_t kLargestFirmwareFile = uint64_t{1} << 20;

enum class FirmwareFileProblem {
  kNone,
  kUnreadable,  // could not be opened or read: osError says why
  kNotAFile,    // a folder, a device, a pipe: no regular file
  kEmpty,
  kTooLarge,     // more than kLargestFirmwareFile bytes; size says how many
  kChanged,      // it grew or shrank while it was read
  kNoMemory,     // no memory for its bytes
  kNotFirmware,  // no end mark, or its blocks do not end exactly on it
};

struct FirmwareFileCheck {
  FirmwareFileProblem problem = FirmwareFileProblem::kNone;
  uint64_t size = 0;  // as the opened file gave it
  int osError = 0;    // for kUnreadable
  // The file as it was opened; none when it could not be.
  std::optional<FileStamp> stamp;

  bool usable() const { return problem == FirmwareFileProblem::kNone; }
};

// Why, in English words for a terminal ("the file has 2147483648 bytes; a
// firmware file has at most 1048576 bytes"); empty for a usable file.
std::string DescribeFirmwareProblem(const FirmwareFileCheck& check);
