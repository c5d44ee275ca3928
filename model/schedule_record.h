// SPDX-License-Identifier: MIT
// One schedule entry of the controller: 64 bytes, carried whole in the 'J'
// reply and written back a few bytes at a time.
//
// The record is plain bytes so that the controller state can copy a reply into
// it with memcpy. The accessors below are the only place that knows the bit
// layout. Setters change one field or bit group by read-modify-write; bits the
// utility does not use are left as the controller sent them, except where an
// invariant below clears bits of the same group:
//   - `trigger` holds at most one of bits 0-2, and bits 3-7 are zero;
//   - at most one of `contactOn`, `contactOff` and a non-zero pulse is set;
//   - `payloadLength` is at most 50 and the payload is zero after it.
// Records read from the controller are not validated: getters report what is
// stored, and the getters that size or index something clamp it safely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

constexpr int kScheduleCount = 40;
constexpr size_t kScheduleRecordSize = 64;
constexpr size_t kPayloadCapacity = 50;

// Byte offsets of the fields.
constexpr size_t kOffsetWeekdays = 0;
constexpr size_t kOffsetHour = 1;
constexpr size_t kOffsetMinute = 2;
constexpr size_t kOffsetSecond = 3;
constexpr size_t kOffsetTrigger = 4;
constexpr size_t kOffsetAction = 5;
constexpr size_t kOffsetBaudIndex = 6;
constexpr size_t kOffsetLineFormat = 7;
constexpr size_t kOffsetSendControl = 8;
constexpr size_t kOffsetReserved = 9;
constexpr size_t kReservedSize = 4;
constexpr size_t kOffsetPayloadLength = 13;
constexpr size_t kOffsetPayload = 14;

static_assert(kOffsetReserved + kReservedSize == kOffsetPayloadLength);
static_assert(kOffsetPayload + kPayloadCapacity == kScheduleRecordSize);

// Bit positions in `weekdays`; the labels run Sunday to Saturday.
enum Weekday : int {
  kSunday = 0,
  kMonday,
  kTuesday,
  kWednesday,
  kThursday,
  kFriday,
  kSaturday,
};
constexpr int kWeekdayCount = 7;

// A time of day as stored in bytes 1-3.
struct TimeOfDay {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// What an erased entry holds, and what the utility stores when the chosen time
// cannot be turned into a local time of day.
constexpr TimeOfDay kUnconvertibleTime{255, 255, 255};

// A time of day when hour, minute and second are in range, else nothing.
std::optional<TimeOfDay> MakeTimeOfDay(int hour, int minute, int second);

struct ScheduleRecord {
  uint8_t bytes[kScheduleRecordSize];

  // weekdays (byte 0). Days outside 0-6 read as clear and are not written.
  bool weekday(int day) const;
  void setWeekday(int day, bool on);
  uint8_t weekdays() const;        // bits 0-6
  void setWeekdays(uint8_t mask);  // bits 0-6 from mask; bit 7 kept

  // hour, minute, second (bytes 1-3), as stored.
  uint8_t hour() const { return bytes[kOffsetHour]; }
  uint8_t minute() const { return bytes[kOffsetMinute]; }
  uint8_t second() const { return bytes[kOffsetSecond]; }
  void setHour(uint8_t value) { bytes[kOffsetHour] = value; }
  void setMinute(uint8_t value) { bytes[kOffsetMinute] = value; }
  void setSecond(uint8_t value) { bytes[kOffsetSecond] = value; }
  // The stored time when it is a valid time of day; nothing for an erased or
  // otherwise out-of-range entry, which cannot be shown as a time.
  std::optional<TimeOfDay> timeOfDay() const;
  // Stores the time, or kUnconvertibleTime when there is none.
  void setTimeOfDay(std::optional<TimeOfDay> time);

  // trigger (byte 4). Setting a bit clears the whole byte first, so the three
  // trigger boxes behave as a group with at most one checked.
  uint8_t trigger() const { return bytes[kOffsetTrigger]; }
  bool onSensorOn() const;
  bool onSensorOff() const;
  bool atTimeWhileOn() const;
  void setOnSensorOn(bool on);
  void setOnSensorOff(bool on);
  void setAtTimeWhileOn(bool on);
  // False while a sensor edge starts the entry: time and weekdays then do not
  // apply (their bytes keep their values).
  bool usesTimeOfDay() const;

  // action (byte 5). Bit 7 is kept by every setter.
  uint8_t action() const { return bytes[kOffsetAction]; }
  bool rs232() const;
  bool rs485() const;
  void setRs232(bool on);
  void setRs485(bool on);
  // The contact group: each setter gives the group exactly its own state and
  // clears the other two members, whatever it is set to.
  bool contactOn() const;
  bool contactOff() const;
  uint8_t triggerHalfSeconds() const;  // bits 4-6, 0 = no pulse
  void setContactOn(bool on);
  void setContactOff(bool on);
  void setTriggerHalfSeconds(uint8_t halfSeconds);  // low three bits kept
  double pulseSeconds() const;
  void setPulseSeconds(double seconds);

  // baudIndex (byte 6): an index into kBaudRates, possibly without an entry.
  uint8_t baudIndex() const { return bytes[kOffsetBaudIndex]; }
  void setBaudIndex(uint8_t index) { bytes[kOffsetBaudIndex] = index; }

  // lineFormat (byte 7). Each setter keeps only the bits that fit its group;
  // bits 5-6 are kept.
  uint8_t lineFormat() const { return bytes[kOffsetLineFormat]; }
  uint8_t dataBitsIndex() const;  // bit 0
  uint8_t stopBitsIndex() const;  // bits 1-2
  uint8_t parityIndex() const;    // bits 3-4
  bool textMode() const;          // bit 7
  void setDataBitsIndex(uint8_t index);
  void setStopBitsIndex(uint8_t index);
  void setParityIndex(uint8_t index);
  void setTextMode(bool on);

  // sendControl (byte 8).
  uint8_t sendControl() const { return bytes[kOffsetSendControl]; }
  uint8_t replyTenths() const;          // bits 0-5
  void setReplyTenths(uint8_t tenths);  // low six bits kept
  double replySeconds() const;
  void setReplySeconds(double seconds);
  uint8_t sendCountMinusOne() const;         // bits 6-7
  void setSendCountMinusOne(uint8_t value);  // low two bits kept
  int sendCount() const;                     // 1-4
  void setSendCount(int count);              // clamped to 1-4

  // reserved (bytes 9-12): never interpreted or written by the utility.
  std::span<const uint8_t, kReservedSize> reserved() const;

  // payloadLength (byte 13) and payload (bytes 14-63).
  uint8_t payloadLength() const { return bytes[kOffsetPayloadLength]; }
  // payloadLength limited to the 50 bytes the record holds; an erased entry
  // stores 255 there.
  size_t validPayloadLength() const;
  std::span<const uint8_t> payload() const;  // the valid bytes only
  // Keeps the first 50 bytes at most and zeroes the rest of the payload area.
  // Returns whether bytes 13-63 changed, i.e. whether a write is due.
  bool setPayload(std::span<const uint8_t> data);
};

static_assert(sizeof(ScheduleRecord) == kScheduleRecordSize);
static_assert(std::is_trivially_copyable_v<ScheduleRecord>);
static_assert(std::is_standard_layout_v<ScheduleRecord>);

// Value lists behind the index fields, in the order the drop-down lists show
// them; the stored index is the position in the list.
inline constexpr std::array<int, 14> kBaudRates{600,   1200,  2400,  4800,  9600,   14400,  19200,
                                                28800, 38400, 56000, 57600, 115200, 128000, 256000};
inline constexpr std::array<std::string_view, 2> kDataBitsTexts{"8", "9"};
// Not ascending: the controller's own numbering.
inline constexpr std::array<std::string_view, 4> kStopBitsTexts{"1", "0.5", "2", "1.5"};
inline constexpr std::array<std::string_view, 3> kParityTexts{"NONE", "ODD", "EVEN"};

// Lookups; nothing when the index has no entry (parity 3, baud 14-255).
std::optional<int> BaudRateAt(unsigned index);
std::optional<std::string_view> DataBitsTextAt(unsigned index);
std::optional<std::string_view> StopBitsTextAt(unsigned index);
std::optional<std::string_view> ParityTextAt(unsigned index);

// Shown and stored values. Stored values are the shown value scaled and
// truncated toward zero, of which only the field's bits are kept; negative or
// non-finite values store 0.
uint8_t PulseSecondsToHalfSeconds(double seconds);  // x 2, low three bits
double HalfSecondsToPulseSeconds(uint8_t halfSeconds);
uint8_t ReplySecondsToTenths(double seconds);  // x 10, low six bits
double TenthsToReplySeconds(uint8_t tenths);

// Entry numbers on the wire run 1-40 for table indices 0-39; anything else has
// no counterpart and is never sent.
std::optional<uint8_t> EntryNumberForIndex(int index);
std::optional<int> IndexForEntryNumber(unsigned entryNumber);

// The byte range that one write-back carries.
struct WriteUnit {
  uint8_t offset = 0;
  uint8_t count = 0;
  bool operator==(const WriteUnit&) const = default;
};

// What the user changed; each kind has one write unit. Bytes 9-12 belong to
// none of them.
enum class RecordChange {
  kWeekdays,     // {0, 1}
  kTimeOfDay,    // {0, 4}: the weekday byte travels again unchanged
  kTrigger,      // {4, 1}
  kAction,       // {5, 1}: outputs, contacts and pulse length
  kBaudIndex,    // {6, 1}
  kLineFormat,   // {7, 1}
  kSendControl,  // {8, 1}
  kPayload,      // {13, length + 1}: the length byte and the valid bytes
};

// The unit for a change, taken after the change was applied to `record`.
WriteUnit WriteUnitFor(RecordChange change, const ScheduleRecord& record);

// The bytes a write command carries for `unit`, copied from `record`; a unit
// reaching past the record yields only the bytes the record has.
std::vector<uint8_t> WriteUnitBytes(const ScheduleRecord& record, WriteUnit unit);
