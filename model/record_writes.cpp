// SPDX-License-Identifier: MIT
#include "record_writes.h"

#include <algorithm>

namespace {

// Compares two records unit by unit and lists the units whose bytes differ, with each range taken
// from the wanted record. Time and weekdays overlap, so they are settled first and give one write
// at most; the other kinds follow in record order.
bool SameIn(const ScheduleRecord& a, const ScheduleRecord& b, WriteUnit unit) {
  return WriteUnitBytes(a, unit) == WriteUnitBytes(b, unit);
}

}  // namespace

std::vector<RecordWrite> WritesToMatch(const ScheduleRecord& current,
                                       const ScheduleRecord& wanted) {
  std::vector<RecordWrite> writes;
  auto consider = [&](RecordChange change) {
    // A wanted payload of 3 bytes gives the unit {13, 4}, so differences in bytes 17-63 cause no
    // write.
    const WriteUnit unit = WriteUnitFor(change, wanted);
    if (!SameIn(current, wanted, unit)) writes.push_back({change, unit});
  };
  // The time's unit starts at the weekday byte: one write serves both.
  const WriteUnit time = WriteUnitFor(RecordChange::kTimeOfDay, wanted);
  if (!SameIn(current, wanted, time)) {
    // Bytes 1-3 alone decide the kind: when only byte 0 differs, the write shrinks from {0, 4} to
    // {0, 1}.
    const bool timeChanged = !std::equal(
        current.bytes + kOffsetHour, current.bytes + kOffsetSecond + 1, wanted.bytes + kOffsetHour);
    writes.push_back({timeChanged ? RecordChange::kTimeOfDay : RecordChange::kWeekdays,
                      timeChanged ? time : WriteUnitFor(RecordChange::kWeekdays, wanted)});
  }
  for (RecordChange change :
       {RecordChange::kTrigger, RecordChange::kAction, RecordChange::kBaudIndex,
        RecordChange::kLineFormat, RecordChange::kSendControl, RecordChange::kPayload})
    consider(change);
  return writes;
}
