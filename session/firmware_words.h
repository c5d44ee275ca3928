// SPDX-License-Identifier: MIT
// Why a firmware file is refused and why an upload stopped, in one set of
// words for the window and the terminal: the window fills them from its
// language file, and these English defaults, the English file's texts, stand
// for any it lacks. So the scripted upload says what an English window says.
//
// Each is a format for FormatCheckedText (lang_format.h): a translation that
// does not fit its arguments is shown as written, with the values after it.
#pragma once

#include <cstdint>
#include <string>

#include "firmware_file_check.h"
#include "firmware_upload.h"

struct FirmwareWords {
  // A refused file: the system's words; the size and the cap; the last
  // byte; the block's offset and the end mark's.
  std::string unreadable = "the file cannot be read: %s";
  std::string notAFile = "not a regular file";
  std::string empty = "the file is empty";
  std::string tooLarge = "the file has %s bytes; a firmware file has at most %d bytes";
  std::string changed = "the file changed while it was read";
  std::string noMemory = "not enough memory for its %s bytes";
  std::string noEndMark = "the last byte is 0x%02X, not the end mark 0x59";
  std::string runsPastEnd = "the block at byte %d runs past the end mark at byte %d";
  // Loaded, but nothing to send.
  std::string noBlock = "the file holds only the end mark and no block";
  // An upload that stopped: the offset of the block it stopped at.
  std::string rejected = "the boot loader refused the block at byte %d five times in a row";
  std::string silence = "the boot loader did not answer for 10 seconds at byte %d";
  std::string writeFailed = "the port did not take the block at byte %d";
  std::string connectionEnded = "the connection to the controller ended at byte %d";
  bool operator==(const FirmwareWords&) const = default;
};

// Why `check`'s file is refused, or for a usable one that holds no block
// that it holds none; empty otherwise.
std::string FirmwareFileReason(const FirmwareFileCheck& check, const FirmwareWords& words = {});

// Why an upload that ended with `outcome` stopped at the block at `offset`;
// empty for kCompleted.
std::string UploadStopReason(FirmwareUpload::Outcome outcome, uint32_t offset,
                             const FirmwareWords& words = {});
