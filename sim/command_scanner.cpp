// SPDX-License-Identifier: MIT
#include "command_scanner.h"

namespace sim {

// Judges the front of a receive buffer: a whole command frame, the start of one, or rubble. The
// checks run from the start byte to the checksum, and each byte is read only once enough have
// arrived, so a caller can repeat the call on the same bytes after the next read.
constexpr size_t kWriteEntryFixedLength = 9;
constexpr size_t kWriteEntryCountOffset = 6;

size_t CommandLength(uint8_t code) {
  switch (code) {
    case frames::kCmdFactoryReset:
    case frames::kCmdRunEntry:
    case frames::kCmdReadEntry: return 7;
    case frames::kCmdProbe:
    case frames::kCmdReadClock:
    case frames::kCmdQueryStatus: return 6;
    case frames::kCmdSetClock: return frames::kOverhead + frames::kClockBytes;
    case frames::kCmdWriteEntry: return kWriteEntryFixedLength;
    default: return 0;
  }
}

frames::ScanResult ScanCommand(const uint8_t* data, size_t available) {
  constexpr frames::ScanResult kWait{0, false, 0};
  constexpr frames::ScanResult kSkip{1, false, 0};
  if (available == 0) return kWait;
  if (data[0] != frames::kStartByte) return kSkip;
  if (available < frames::kOverhead) return kWait;
  if (data[1] != frames::kMarker) return kSkip;
  size_t length = CommandLength(data[3]);
  if (length == 0) return kSkip;
  if (data[3] == frames::kCmdWriteEntry) {
    if (available <= kWriteEntryCountOffset) return kWait;
    // A count of 20 makes 9 + 20 = 29 bytes, so the end byte is expected at index 28.
    length += data[kWriteEntryCountOffset];
  }
  if (available < length) return kWait;
  if (data[length - 1] != frames::kEndByte) return kSkip;
  if (data[length - 2] != frames::Checksum(data, length)) return kSkip;
  return frames::ScanResult{length, true, data[3]};
}

}  // namespace sim
