// SPDX-License-Identifier: MIT
#include "settings_image.h"

#include <algorithm>

// Lays the schedule records end to end as the flat image of a settings file, merges such an image
// back into a table, and looks through it for a payload length that no record can hold. Image byte
// `at` belongs to record at / kScheduleRecordSize, so with 64-byte records byte 130 is byte 2 of
// the third record.
std::vector<uint8_t> SettingsImageOf(std::span<const ScheduleRecord, kScheduleCount> records) {
  std::vector<uint8_t> image;
  image.reserve(kSettingsImageSize);
  for (const ScheduleRecord& record : records)
    image.insert(image.end(), record.bytes, record.bytes + kScheduleRecordSize);
  return image;
}

ScheduleTable RecordsWithFile(std::span<const ScheduleRecord, kScheduleCount> current,
                              const HexImage& file) {
  ScheduleTable records;
  std::copy(current.begin(), current.end(), records.begin());
  // Bounded by the shortest of the three, so a short or empty file leaves the remaining current
  // bytes as they are.
  const size_t size = std::min({kSettingsImageSize, file.bytes.size(), file.covered.size()});
  for (size_t at = 0; at < size; ++at)
    if (file.covered[at])
      records[at / kScheduleRecordSize].bytes[at % kScheduleRecordSize] = file.bytes[at];
  return records;
}

std::optional<OverlongSendString> FindOverlongSendString(const HexImage& file) {
  constexpr uint8_t kErasedLength = 0xFF;
  for (int k = 1; k <= kScheduleCount; ++k) {
    const size_t at = static_cast<size_t>(k - 1) * kScheduleRecordSize + kOffsetPayloadLength;
    if (at >= file.covered.size() || at >= file.bytes.size() || !file.covered[at]) continue;
    const uint8_t length = file.bytes[at];
    if (length <= kPayloadCapacity || length == kErasedLength) continue;
    // The line is 0 when lineOf has no element for this address.
    return OverlongSendString{k, length, at < file.lineOf.size() ? file.lineOf[at] : 0};
  }
  return std::nullopt;
}
