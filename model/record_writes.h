// SPDX-License-Identifier: MIT
// What an import must write to make a controller's entry hold the file's:
// the changed write units, the same units the entry panels write, so the
// controller sees nothing it would not see from a user's edits.
#pragma once

#include <vector>

#include "schedule_record.h"

struct RecordWrite {
  RecordChange change;
  WriteUnit unit;  // taken from the wanted record
  bool operator==(const RecordWrite&) const = default;
};

// The writes, in record order, after which every byte that a unit covers is
// the same in `current` as in `wanted`. A changed time of day takes the
// weekday byte with it, so weekdays get no write of their own then. The
// payload unit is the wanted record's (its length byte and valid bytes; an
// erased entry's 255 covers the whole area). The reserved bytes 9-12 belong
// to no unit and are never written.
std::vector<RecordWrite> WritesToMatch(const ScheduleRecord& current, const ScheduleRecord& wanted);
