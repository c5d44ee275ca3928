// SPDX-License-Identifier: MIT
// The controller's forty entries kept in a file between runs: the 64-byte
// records one after the other, entry 1 first, nothing else.
#pragma once

#include <array>
#include <string>

#include "schedule_record.h"

namespace sim {

using RecordTable = std::array<ScheduleRecord, kScheduleCount>;

// A missing file is not an error: `found` is false and the table untouched.
// A file of any size other than 40 x 64 bytes is refused.
bool LoadRecords(const std::string& path, RecordTable* table, bool* found, std::string* error);

// Writes a neighbour file and renames it over the old one, so a reader never
// sees half a table.
bool SaveRecords(const std::string& path, const RecordTable& table, std::string* error);

}  // namespace sim
