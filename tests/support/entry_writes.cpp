// SPDX-License-Identifier: MIT
#include "entry_writes.h"

#include "frames.h"

// Picks the write-entry commands sent to the controller out of its log, in log order, skipping
// frames that carry a note.
std::vector<EntryWrite> EntryWrites(const sim::ControllerSim& controller) {
  std::vector<EntryWrite> writes;
  for (const sim::LoggedFrame& frame : controller.Log()) {
    const std::vector<uint8_t>& b = frame.bytes;
    if (frame.fromController || !frame.note.empty() || b.size() < 9 ||
        b[3] != frames::kCmdWriteEntry)
      continue;
    // Data sits between 7 leading and 2 trailing bytes; a 9-byte frame gives none.
    writes.push_back(
        {b[4], b[5], b[6], std::vector<uint8_t>(b.begin() + 7, b.end() - 2), frame.time});
  }
  return writes;
}
