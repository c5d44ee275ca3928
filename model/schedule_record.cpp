// SPDX-License-Identifier: MIT
#include "schedule_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Packs and unpacks the bit fields of a schedule record, converts between shown and stored values,
// and maps a change to the bytes to write back. Setters of bit fields go through PutField or
// PutBit so that neighbouring bits survive, while the trigger setters replace their whole byte.
// Setters keep the group rules by clearing the rivals of what they set; getters report the stored
// bits even where those break the rules. WriteUnitFor must run after the setters, since the
// payload unit is sized by the length already stored.
constexpr uint8_t kWeekdayBits = 0x7F;

constexpr uint8_t kOnSensorOnBit = 0x01;
constexpr uint8_t kOnSensorOffBit = 0x02;
constexpr uint8_t kAtTimeWhileOnBit = 0x04;
constexpr uint8_t kSensorEdgeBits = kOnSensorOnBit | kOnSensorOffBit;

constexpr uint8_t kRs232Bit = 0x01;
constexpr uint8_t kRs485Bit = 0x02;
constexpr uint8_t kContactOnBit = 0x04;
constexpr uint8_t kContactOffBit = 0x08;
constexpr int kPulseShift = 4;
constexpr uint8_t kPulseMask = 0x07;

constexpr int kDataBitsShift = 0;
constexpr uint8_t kDataBitsMask = 0x01;
constexpr int kStopBitsShift = 1;
constexpr uint8_t kStopBitsMask = 0x03;
constexpr int kParityShift = 3;
constexpr uint8_t kParityMask = 0x03;
constexpr uint8_t kTextModeBit = 0x80;

constexpr int kReplyShift = 0;
constexpr uint8_t kReplyMask = 0x3F;
constexpr int kSendCountShift = 6;
constexpr uint8_t kSendCountMask = 0x03;

uint8_t GetField(uint8_t byte, int shift, uint8_t mask) {
  return static_cast<uint8_t>((byte >> shift) & mask);
}

// Clears the field and then inserts the masked value, so a value too large for the field cannot
// spill into its neighbours. With byte 0xC5, shift 4, mask 7 and value 9, clearing gives 0x85, 9 &
// 7 is 1, and the result is 0x95.
void PutField(uint8_t& byte, int shift, uint8_t mask, uint8_t value) {
  const unsigned cleared = byte & ~(unsigned{mask} << shift);
  byte = static_cast<uint8_t>(cleared | ((unsigned{value} & mask) << shift));
}

void PutBit(uint8_t& byte, uint8_t bit, bool on) {
  byte = static_cast<uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

// The shown value times `scale`, truncated toward zero, reduced to `mask`. The
// reduction works on the exact integer, so large values keep their low bits as
// an integer conversion would; values that have no such integer store 0.
uint8_t ScaleTruncateMask(double shown, double scale, uint8_t mask) {
  const double scaled = std::trunc(shown * scale);
  // This check must come before the cast, because converting a non-finite or negative number to
  // unsigned is undefined. A small negative such as -0.3 truncates to negative zero, passes the
  // check and still stores 0.
  if (!std::isfinite(scaled) || scaled < 0) return 0;
  // The remainder by 256 fits an unsigned and keeps the low eight bits, which is enough for a
  // one-byte mask. A reply time of 7 s scales to 70, and 70 & 63 stores 6, which reads back as 0.6
  // s.
  return static_cast<uint8_t>(static_cast<unsigned>(std::fmod(scaled, 256.0)) & mask);
}

template <size_t N, typename T>
std::optional<T> LookUp(const std::array<T, N>& list, unsigned index) {
  // The index is unsigned, so the upper bound is the only check needed.
  if (index >= N) return std::nullopt;
  return list[index];
}

}  // namespace

std::optional<TimeOfDay> MakeTimeOfDay(int hour, int minute, int second) {
  // The range is checked on the ints, before narrowing: an hour of 256 would otherwise become 0
  // and look valid.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  return TimeOfDay{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                   static_cast<uint8_t>(second)};
}

// --- weekdays ---

bool ScheduleRecord::weekday(int day) const {
  if (day < 0 || day >= kWeekdayCount) return false;
  return (bytes[kOffsetWeekdays] >> day) & 1;
}

void ScheduleRecord::setWeekday(int day, bool on) {
  // Limiting the day to 0-6 also keeps the shift below inside the byte and away from bit 7.
  if (day < 0 || day >= kWeekdayCount) return;
  PutBit(bytes[kOffsetWeekdays], static_cast<uint8_t>(1u << day), on);
}

uint8_t ScheduleRecord::weekdays() const { return bytes[kOffsetWeekdays] & kWeekdayBits; }

void ScheduleRecord::setWeekdays(uint8_t mask) {
  PutField(bytes[kOffsetWeekdays], 0, kWeekdayBits, mask);
}

// --- time of day ---

std::optional<TimeOfDay> ScheduleRecord::timeOfDay() const {
  return MakeTimeOfDay(hour(), minute(), second());
}

void ScheduleRecord::setTimeOfDay(std::optional<TimeOfDay> time) {
  // The three setters store without a range check, so 255 goes in unchanged and timeOfDay() later
  // reads the entry as having no time.
  const TimeOfDay stored = time.value_or(kUnconvertibleTime);
  setHour(stored.hour);
  setMinute(stored.minute);
  setSecond(stored.second);
}

// --- trigger ---

bool ScheduleRecord::onSensorOn() const { return bytes[kOffsetTrigger] & kOnSensorOnBit; }
bool ScheduleRecord::onSensorOff() const { return bytes[kOffsetTrigger] & kOnSensorOffBit; }
bool ScheduleRecord::atTimeWhileOn() const { return bytes[kOffsetTrigger] & kAtTimeWhileOnBit; }

// Passing false to any of these three setters also drops a trigger that another one set: with 0x04
// stored, setOnSensorOn(false) leaves 0.
void ScheduleRecord::setOnSensorOn(bool on) { bytes[kOffsetTrigger] = on ? kOnSensorOnBit : 0; }
void ScheduleRecord::setOnSensorOff(bool on) { bytes[kOffsetTrigger] = on ? kOnSensorOffBit : 0; }
void ScheduleRecord::setAtTimeWhileOn(bool on) {
  bytes[kOffsetTrigger] = on ? kAtTimeWhileOnBit : 0;
}

bool ScheduleRecord::usesTimeOfDay() const {
  // The at-time-while-on bit is deliberately outside the mask: with it set, or with a zero trigger
  // byte, the result is true.
  return (bytes[kOffsetTrigger] & kSensorEdgeBits) == 0;
}

// --- action ---

bool ScheduleRecord::rs232() const { return bytes[kOffsetAction] & kRs232Bit; }
bool ScheduleRecord::rs485() const { return bytes[kOffsetAction] & kRs485Bit; }
void ScheduleRecord::setRs232(bool on) { PutBit(bytes[kOffsetAction], kRs232Bit, on); }
void ScheduleRecord::setRs485(bool on) { PutBit(bytes[kOffsetAction], kRs485Bit, on); }

bool ScheduleRecord::contactOn() const { return bytes[kOffsetAction] & kContactOnBit; }
bool ScheduleRecord::contactOff() const { return bytes[kOffsetAction] & kContactOffBit; }

uint8_t ScheduleRecord::triggerHalfSeconds() const {
  return GetField(bytes[kOffsetAction], kPulseShift, kPulseMask);
}

void ScheduleRecord::setContactOn(bool on) {
  uint8_t& action = bytes[kOffsetAction];
  // The pulse and the opposite contact bit are cleared even when `on` is false, which leaves the
  // whole group clear. From 0xB1, setContactOn(true) clears the pulse to give 0x81 and then sets
  // bit 2 to give 0x85, with bit 7 and the RS-232 bit kept.
  PutField(action, kPulseShift, kPulseMask, 0);
  PutBit(action, kContactOffBit, false);
  PutBit(action, kContactOnBit, on);
}

void ScheduleRecord::setContactOff(bool on) {
  uint8_t& action = bytes[kOffsetAction];
  PutField(action, kPulseShift, kPulseMask, 0);
  PutBit(action, kContactOnBit, false);
  PutBit(action, kContactOffBit, on);
}

void ScheduleRecord::setTriggerHalfSeconds(uint8_t halfSeconds) {
  uint8_t& action = bytes[kOffsetAction];
  // Both contact bits go even when the new pulse is 0, so setting 0 empties the group.
  PutBit(action, kContactOnBit | kContactOffBit, false);
  PutField(action, kPulseShift, kPulseMask, halfSeconds);
}

double ScheduleRecord::pulseSeconds() const {
  return HalfSecondsToPulseSeconds(triggerHalfSeconds());
}

void ScheduleRecord::setPulseSeconds(double seconds) {
  setTriggerHalfSeconds(PulseSecondsToHalfSeconds(seconds));
}

// --- lineFormat ---

uint8_t ScheduleRecord::dataBitsIndex() const {
  return GetField(bytes[kOffsetLineFormat], kDataBitsShift, kDataBitsMask);
}
uint8_t ScheduleRecord::stopBitsIndex() const {
  return GetField(bytes[kOffsetLineFormat], kStopBitsShift, kStopBitsMask);
}
uint8_t ScheduleRecord::parityIndex() const {
  return GetField(bytes[kOffsetLineFormat], kParityShift, kParityMask);
}
bool ScheduleRecord::textMode() const { return bytes[kOffsetLineFormat] & kTextModeBit; }

// An index too large for its field is masked, not rejected: index 2 stores 0 here, which selects
// "8". Callers must pass an index that fits if they want that very choice stored.
void ScheduleRecord::setDataBitsIndex(uint8_t index) {
  PutField(bytes[kOffsetLineFormat], kDataBitsShift, kDataBitsMask, index);
}
void ScheduleRecord::setStopBitsIndex(uint8_t index) {
  PutField(bytes[kOffsetLineFormat], kStopBitsShift, kStopBitsMask, index);
}
void ScheduleRecord::setParityIndex(uint8_t index) {
  PutField(bytes[kOffsetLineFormat], kParityShift, kParityMask, index);
}
void ScheduleRecord::setTextMode(bool on) { PutBit(bytes[kOffsetLineFormat], kTextModeBit, on); }

// --- sendControl ---

uint8_t ScheduleRecord::replyTenths() const {
  return GetField(bytes[kOffsetSendControl], kReplyShift, kReplyMask);
}
void ScheduleRecord::setReplyTenths(uint8_t tenths) {
  PutField(bytes[kOffsetSendControl], kReplyShift, kReplyMask, tenths);
}
double ScheduleRecord::replySeconds() const { return TenthsToReplySeconds(replyTenths()); }
void ScheduleRecord::setReplySeconds(double seconds) {
  setReplyTenths(ReplySecondsToTenths(seconds));
}

uint8_t ScheduleRecord::sendCountMinusOne() const {
  return GetField(bytes[kOffsetSendControl], kSendCountShift, kSendCountMask);
}
void ScheduleRecord::setSendCountMinusOne(uint8_t value) {
  PutField(bytes[kOffsetSendControl], kSendCountShift, kSendCountMask, value);
}
int ScheduleRecord::sendCount() const { return sendCountMinusOne() + 1; }
void ScheduleRecord::setSendCount(int count) {
  // Clamping comes before the two-bit mask. Without it a count of 5 would become 4, mask to 0 and
  // read back as a single send; with it, 5 stores 3 and reads back as 4.
  setSendCountMinusOne(static_cast<uint8_t>(std::clamp(count, 1, 4) - 1));
}

// --- reserved and payload ---

std::span<const uint8_t, kReservedSize> ScheduleRecord::reserved() const {
  return std::span<const uint8_t, kReservedSize>(bytes + kOffsetReserved, kReservedSize);
}

size_t ScheduleRecord::validPayloadLength() const {
  return std::min<size_t>(payloadLength(), kPayloadCapacity);
}

std::span<const uint8_t> ScheduleRecord::payload() const {
  // The span points into this record, so it must not outlive it, and it shows later changes to the
  // bytes.
  return {bytes + kOffsetPayload, validPayloadLength()};
}

bool ScheduleRecord::setPayload(std::span<const uint8_t> data) {
  const size_t n = std::min(data.size(), kPayloadCapacity);
  // The complete 51-byte area is built aside, zero-filled, before the record is touched. This lets
  // the comparison below also notice stale bytes after the payload, and lets `data` be a view of
  // this record's own payload.
  uint8_t area[1 + kPayloadCapacity] = {};
  area[0] = static_cast<uint8_t>(n);
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(area + 1, data.data(), n);
  uint8_t* stored = bytes + kOffsetPayloadLength;
  // Length byte, payload and padding are compared together, so a payload of the same length and
  // bytes still counts as changed if the bytes after it were not zero.
  if (std::memcmp(stored, area, sizeof area) == 0) return false;
  std::memcpy(stored, area, sizeof area);
  return true;
}

// --- value lists and conversions ---

std::optional<int> BaudRateAt(unsigned index) { return LookUp(kBaudRates, index); }
std::optional<std::string_view> DataBitsTextAt(unsigned index) {
  return LookUp(kDataBitsTexts, index);
}
std::optional<std::string_view> StopBitsTextAt(unsigned index) {
  return LookUp(kStopBitsTexts, index);
}
std::optional<std::string_view> ParityTextAt(unsigned index) { return LookUp(kParityTexts, index); }

uint8_t PulseSecondsToHalfSeconds(double seconds) {
  return ScaleTruncateMask(seconds, 2.0, kPulseMask);
}
double HalfSecondsToPulseSeconds(uint8_t halfSeconds) { return halfSeconds * 0.5; }

uint8_t ReplySecondsToTenths(double seconds) {
  return ScaleTruncateMask(seconds, 10.0, kReplyMask);
}
double TenthsToReplySeconds(uint8_t tenths) { return tenths / 10.0; }

std::optional<uint8_t> EntryNumberForIndex(int index) {
  if (index < 0 || index >= kScheduleCount) return std::nullopt;
  return static_cast<uint8_t>(index + 1);
}

std::optional<int> IndexForEntryNumber(unsigned entryNumber) {
  // Zero is refused before the subtraction, which would turn it into index -1.
  if (entryNumber < 1 || entryNumber > static_cast<unsigned>(kScheduleCount)) return std::nullopt;
  return static_cast<int>(entryNumber) - 1;
}

// --- write units ---

WriteUnit WriteUnitFor(RecordChange change, const ScheduleRecord& record) {
  switch (change) {
    case RecordChange::kWeekdays: return {kOffsetWeekdays, 1};
    case RecordChange::kTimeOfDay: return {kOffsetWeekdays, 4};
    case RecordChange::kTrigger: return {kOffsetTrigger, 1};
    case RecordChange::kAction: return {kOffsetAction, 1};
    case RecordChange::kBaudIndex: return {kOffsetBaudIndex, 1};
    case RecordChange::kLineFormat: return {kOffsetLineFormat, 1};
    case RecordChange::kSendControl: return {kOffsetSendControl, 1};
    case RecordChange::kPayload:
      // The clamped length keeps the count at 51 or less, so it fits a byte and the unit ends at
      // the record's end at the latest: a stored 255 gives 50 + 1, and 13 + 51 is 64.
      return {kOffsetPayloadLength, static_cast<uint8_t>(record.validPayloadLength() + 1)};
  }
  // Reached only with a value that is not one of the enumerators; the empty unit makes
  // WriteUnitBytes return no bytes.
  return {};
}

std::vector<uint8_t> WriteUnitBytes(const ScheduleRecord& record, WriteUnit unit) {
  const size_t begin = std::min<size_t>(unit.offset, kScheduleRecordSize);
  // The end is counted from the clamped begin, so it never lies before it and the copied range is
  // valid. A unit {62, 4} yields bytes 62 and 63, and {70, 2} yields an empty vector.
  const size_t end = std::min<size_t>(begin + unit.count, kScheduleRecordSize);
  return std::vector<uint8_t>(record.bytes + begin, record.bytes + end);
}
