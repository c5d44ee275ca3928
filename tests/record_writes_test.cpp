// SPDX-License-Identifier: MIT
// The writes an import needs for one entry: only the changed units, the
// panels' own, and after them the covered bytes are the file's.
#include "record_writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "sample_record.h"

// Readable failures: the change's number and the unit.
void PrintTo(const RecordWrite& write, std::ostream* out) {
  *out << "{change " << static_cast<int>(write.change) << ", {" << int{write.unit.offset} << ", "
       << int{write.unit.count} << "}}";
}

namespace {

// The argument is the weekday mask: 0b0111110 has bits 1 to 5 set and bits 0 and 6 clear, so the
// Saturday and Sunday edits below each switch on a day that was off.
ScheduleRecord Sample() { return SampleRecord(0b0111110); }

ScheduleRecord Erased() {
  ScheduleRecord record;
  std::memset(record.bytes, 0xFF, sizeof record.bytes);
  return record;
}

// `current` after the writes were carried out the way the controller takes them.
ScheduleRecord Applied(ScheduleRecord current, const ScheduleRecord& wanted,
                       const std::vector<RecordWrite>& writes) {
  // A write carries a change and a unit but no data, so the bytes come from `wanted`; anything
  // outside the units keeps its value from `current`.
  for (const RecordWrite& write : writes)
    std::copy_n(wanted.bytes + write.unit.offset, write.unit.count,
                current.bytes + write.unit.offset);
  return current;
}

TEST(RecordWritesTest, TheSameRecordNeedsNoWrite) {
  EXPECT_TRUE(WritesToMatch(Sample(), Sample()).empty());
  EXPECT_TRUE(WritesToMatch(Erased(), Erased()).empty());
}

// Runs each edit on a fresh copy of the sample, compares the list of writes in content and order,
// then replays it and compares the whole record.
TEST(RecordWritesTest, EachChangeWritesItsOwnUnit) {
  using C = RecordChange;
  struct Case {
    const char* name;
    void (*edit)(ScheduleRecord&);
    std::vector<RecordWrite> writes;
  };
  const Case cases[] = {
      {"weekdays",
       [](ScheduleRecord& r) { r.setWeekday(kSaturday, true); },
       {{C::kWeekdays, {0, 1}}}},
      {"time",
       [](ScheduleRecord& r) {
         r.setTimeOfDay(TimeOfDay{9, 30, 0});
       },
       {{C::kTimeOfDay, {0, 4}}}},
      {"seconds only", [](ScheduleRecord& r) { r.setSecond(30); }, {{C::kTimeOfDay, {0, 4}}}},
      {"time and weekdays in one",
       [](ScheduleRecord& r) {
         // The time's unit {0, 4} already contains the weekday byte at offset 0, so a separate {0,
         // 1} write must not appear beside it.
         r.setTimeOfDay(TimeOfDay{9, 30, 0});
         r.setWeekday(kSunday, true);
       },
       {{C::kTimeOfDay, {0, 4}}}},
      {"trigger", [](ScheduleRecord& r) { r.setOnSensorOn(true); }, {{C::kTrigger, {4, 1}}}},
      {"action", [](ScheduleRecord& r) { r.setContactOn(true); }, {{C::kAction, {5, 1}}}},
      {"baud", [](ScheduleRecord& r) { r.setBaudIndex(6); }, {{C::kBaudIndex, {6, 1}}}},
      {"line format", [](ScheduleRecord& r) { r.setParityIndex(2); }, {{C::kLineFormat, {7, 1}}}},
      {"send control", [](ScheduleRecord& r) { r.setSendCount(3); }, {{C::kSendControl, {8, 1}}}},
      {"payload",
       [](ScheduleRecord& r) {
         // Five bytes plus the length byte in front of them give a unit of 6 at offset 13.
         const uint8_t longer[] = {'H', 'e', 'l', 'l', 'o'};
         r.setPayload(longer);
       },
       {{C::kPayload, {13, 6}}}},
      {"reserved bytes only", [](ScheduleRecord& r) { r.bytes[kOffsetReserved] = 7; }, {}},
      {"two fields",
       [](ScheduleRecord& r) {
         r.setRs485(true);
         r.setSendCount(2);
       },
       {{C::kAction, {5, 1}}, {C::kSendControl, {8, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScheduleRecord current = Sample();
    ScheduleRecord wanted = Sample();
    c.edit(wanted);
    const std::vector<RecordWrite> writes = WritesToMatch(current, wanted);
    EXPECT_EQ(writes, c.writes);
    // What the units cover is the file's afterwards; only bytes 9-12 may differ.
    ScheduleRecord after = Applied(current, wanted, writes);
    // The reserved bytes belong to no unit, so a difference there survives the writes; they are
    // levelled here, or the "reserved bytes only" row would fail the comparison below.
    std::copy_n(wanted.bytes + kOffsetReserved, kReservedSize, after.bytes + kOffsetReserved);
    EXPECT_TRUE(std::equal(after.bytes, after.bytes + kScheduleRecordSize, wanted.bytes));
  }
}

TEST(RecordWritesTest, AnErasedEntryIsWrittenAsItIs) {
  using C = RecordChange;
  // The length byte reads 255, yet the payload unit stops at 51, one length byte and 50 payload
  // bytes, so it ends at byte 63 (13 + 51 = 64).
  const std::vector<RecordWrite> writes = WritesToMatch(Sample(), Erased());
  // Every unit in record order, the payload's reaching over the whole area
  // (length 255).
  const std::vector<RecordWrite> expected = {
      {C::kTimeOfDay, {0, 4}}, {C::kTrigger, {4, 1}},    {C::kAction, {5, 1}},
      {C::kBaudIndex, {6, 1}}, {C::kLineFormat, {7, 1}}, {C::kSendControl, {8, 1}},
      {C::kPayload, {13, 51}},
  };
  EXPECT_EQ(writes, expected);
  ScheduleRecord after = Applied(Sample(), Erased(), writes);
  // As no unit reaches the reserved bytes, they are set to 0xFF by hand before the whole record is
  // compared.
  std::memset(after.bytes + kOffsetReserved, 0xFF, kReservedSize);
  EXPECT_TRUE(std::equal(after.bytes, after.bytes + kScheduleRecordSize, Erased().bytes));
}

}  // namespace
