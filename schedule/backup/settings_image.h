// The forty schedule records as one image of 2,560 bytes, entry k at
// (k - 1) x 64: what a settings file holds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "intel_hex.h"
#include "schedule_record.h"

inline constexpr size_t kSettingsImageSize = kScheduleCount * kScheduleRecordSize;

using ScheduleTable = std::array<ScheduleRecord, kScheduleCount>;

std::vector<uint8_t> SettingsImageOf(std::span<const ScheduleRecord, kScheduleCount> records);

// `current` with every byte that `file` gives replaced by the file's; the
// addresses the file does not cover keep the current bytes. `file` must
// have been read without error at kSettingsImageSize.
ScheduleTable RecordsWithFile(std::span<const ScheduleRecord, kScheduleCount> current,
                              const HexImage& file);
