// SPDX-License-Identifier: MIT
// The forty schedule records as one image of 2,560 bytes, entry k at
// (k - 1) x 64: what a settings file holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// A send-string length byte a file gives above 50. A record holds 50 bytes
// and no panel writes a longer length, so the controller must never be
// sent one. 255 is none of them: every erased entry holds it.
struct OverlongSendString {
  int entry = 0;  // 1-40
  uint8_t length = 0;
  size_t line = 0;  // the file's line that gives it
  bool operator==(const OverlongSendString&) const = default;
};

// The first entry whose send-string length `file` gives as 51 to 254.
std::optional<OverlongSendString> FindOverlongSendString(const HexImage& file);
