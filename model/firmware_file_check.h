// SPDX-License-Identifier: MIT
// Why a firmware file was refused, with where it went wrong, and the
// largest one taken. The words for it are in session/firmware_words.h.
#pragma once

#include <cstdint>
#include <optional>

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
  kNoEndMark,    // its last byte is not 0x59: lastByte says what it is
  kRunsPastEnd,  // the block at blockOffset runs past the end mark at size - 1
};

struct FirmwareFileCheck {
  FirmwareFileProblem problem = FirmwareFileProblem::kNone;
  uint64_t size = 0;         // as the opened file gave it
  int osError = 0;           // for kUnreadable
  uint8_t lastByte = 0;      // for kNoEndMark
  uint32_t blockOffset = 0;  // for kRunsPastEnd
  uint32_t blocks = 0;       // of a usable file; 0 when it holds only the end mark
  // The file as it was opened; none when it could not be.
  std::optional<FileStamp> stamp;

  bool usable() const { return problem == FirmwareFileProblem::kNone; }
};
