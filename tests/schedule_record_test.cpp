// SPDX-License-Identifier: MIT
#include "schedule_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pins down the byte and bit layout of a 64-byte schedule record: what its getters read, which
// bits its setters touch and which bytes each kind of change sends. Most setter checks run through
// one table-driven path: a case names a starting record, a change and the bytes that should
// differ, and the whole record is then compared, so a stray write elsewhere fails as well. Two
// groups of mutually exclusive bits, in the trigger and action bytes, get an extra check after
// each change. The remaining tests cover the limits of stored values, the write units and the
// index lookups.
ScheduleRecord Filled(uint8_t value) {
  ScheduleRecord record;
  std::memset(record.bytes, value, sizeof record.bytes);
  return record;
}

// Takes the record by value, so the caller's record stays as it was and the changed copy is
// returned. The offset is not checked here and has to be below kScheduleRecordSize.
ScheduleRecord WithByte(ScheduleRecord record, size_t offset, uint8_t value) {
  record.bytes[offset] = value;
  return record;
}

using ByteChanges = std::vector<std::pair<size_t, uint8_t>>;

// Every byte of `after` equals `before` except the listed ones, which hold the
// listed values.
void ExpectOnlyChanged(const ScheduleRecord& before, const ScheduleRecord& after,
                       const ByteChanges& changes) {
  // Starting from a full copy means an empty change list demands an untouched record. If an offset
  // is listed twice, the later value counts.
  ScheduleRecord expected = before;
  for (const auto& [offset, value] : changes) expected.bytes[offset] = value;
  for (size_t i = 0; i < kScheduleRecordSize; ++i) {
    EXPECT_EQ(after.bytes[i], expected.bytes[i]) << "byte " << i;
  }
}

// Holds for records whose trigger and action bytes were last written by the setters of those
// groups. A record filled with 0xFF breaks both rules, so this is not a check for arbitrary stored
// data.
void ExpectInvariantsHold(const ScheduleRecord& record) {
  const uint8_t trigger = record.trigger();
  // The mask promotes the byte to int, and std::popcount accepts only unsigned types, hence the
  // cast. 0x04 counts 1 and passes, 0x03 counts 2 and fails. The unary plus makes the message
  // print a number, not a character.
  EXPECT_LE(std::popcount(static_cast<unsigned>(trigger & 0x07)), 1) << "trigger " << +trigger;
  EXPECT_EQ(trigger & 0xF8, 0) << "trigger " << +trigger;
  // A pulse counts as one member whatever its length, so 7 half seconds adds 1, not 7.
  const int contactMembers =
      int{record.contactOn()} + int{record.contactOff()} + int{record.triggerHalfSeconds() != 0};
  EXPECT_LE(contactMembers, 1) << "action " << +record.action();
}

// One row of a setter table. The change is applied to a copy of the starting record, and the
// expected list holds offset and new value for the bytes that may differ.
struct SetterCase {
  const char* name;
  ScheduleRecord before;
  std::function<void(ScheduleRecord&)> change;
  ByteChanges expected;
};

// Pass false for checkInvariants when cases start from an all-ones record: its trigger and action
// bytes already hold several members of each group, and setters for other bytes leave them so.
void RunSetterCases(const std::vector<SetterCase>& cases, bool checkInvariants) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The change works on a copy because the starting record is still needed for the comparison.
    ScheduleRecord after = c.before;
    c.change(after);
    ExpectOnlyChanged(c.before, after, c.expected);
    if (checkInvariants) ExpectInvariantsHold(after);
  }
}

TEST(ScheduleRecordTest, AllZeroRecordReadsAsEmptyEntry) {
  const ScheduleRecord record{};

  EXPECT_FALSE(record.onSensorOn());
  EXPECT_FALSE(record.onSensorOff());
  EXPECT_FALSE(record.atTimeWhileOn());
  // With no trigger bit set the time of day still applies, so zero is a working mode and not
  // merely "nothing chosen".
  EXPECT_TRUE(record.usesTimeOfDay());
  EXPECT_EQ(record.weekdays(), 0);
  for (int day = kSunday; day <= kSaturday; ++day) EXPECT_FALSE(record.weekday(day)) << day;
  // Zero bytes are midnight, a valid time; a time that could not be converted is stored as 255s
  // instead.
  EXPECT_EQ(record.timeOfDay(), (TimeOfDay{0, 0, 0}));
  EXPECT_FALSE(record.rs232());
  EXPECT_FALSE(record.rs485());
  EXPECT_FALSE(record.contactOn());
  EXPECT_FALSE(record.contactOff());
  EXPECT_EQ(record.triggerHalfSeconds(), 0);
  // Index 0 is a real entry in each of these lists, so a zeroed record reads as 600 baud, 8 data
  // bits, 1 stop bit and no parity.
  EXPECT_EQ(BaudRateAt(record.baudIndex()), 600);
  EXPECT_EQ(DataBitsTextAt(record.dataBitsIndex()), "8");
  EXPECT_EQ(StopBitsTextAt(record.stopBitsIndex()), "1");
  EXPECT_EQ(ParityTextAt(record.parityIndex()), "NONE");
  EXPECT_FALSE(record.textMode());
  EXPECT_EQ(record.replySeconds(), 0.0);
  // The top two bits of the send control byte hold the count less one, so stored 0 means sent
  // once.
  EXPECT_EQ(record.sendCount(), 1);
  EXPECT_EQ(record.payloadLength(), 0);
  EXPECT_TRUE(record.payload().empty());
}

TEST(ScheduleRecordTest, WeekdayMaskLeavesOutBitSeven) {
  // 0x82 sets bit 7 and bit 1. Only the low seven bits are weekdays, Sunday being bit 0, so the
  // mask reads 0x02, Monday alone.
  const ScheduleRecord record = WithByte(ScheduleRecord{}, kOffsetWeekdays, 0x82);
  EXPECT_EQ(record.weekdays(), 0x02);
  EXPECT_TRUE(record.weekday(kMonday));
  EXPECT_FALSE(record.weekday(kSunday));
  // Bit 7 is set in this record, so false here comes from refusing day 7, not from finding a clear
  // bit.
  EXPECT_FALSE(record.weekday(7));
}

TEST(ScheduleRecordTest, StoredValuesBeyondThePanelRangeAreShownAsStored) {
  // Reply time 63 tenths, sent four times, in the same byte.
  const ScheduleRecord reply = WithByte(ScheduleRecord{}, kOffsetSendControl, 0xFF);
  // 0xFF splits into the low six bits, 63, and the top two, 3, which read as a count of 4.
  EXPECT_EQ(reply.replyTenths(), 63);
  EXPECT_DOUBLE_EQ(reply.replySeconds(), 6.3);
  EXPECT_EQ(reply.sendCount(), 4);

  // Pulse of 7 half seconds with RS232 on.
  const ScheduleRecord pulse = WithByte(ScheduleRecord{}, kOffsetAction, 0x71);
  // 0x71 has 7 in bits 4 to 6 and RS232 in bit 0. Bits 2 and 3, the two contact flags, are clear.
  EXPECT_EQ(pulse.triggerHalfSeconds(), 7);
  EXPECT_DOUBLE_EQ(pulse.pulseSeconds(), 3.5);
  EXPECT_TRUE(pulse.rs232());
  EXPECT_FALSE(pulse.contactOn());
  EXPECT_FALSE(pulse.contactOff());
}

TEST(ScheduleRecordTest, EveryReplyTimeTheSpinShowsGivesItsExactTenths) {
  // The spin edit holds texts 0.0 to 5.0; the value is parsed from that text.
  for (int tenths = 0; tenths <= 50; ++tenths) {
    // Division and remainder build the text without floating point: 37 gives "3.7".
    const std::string shown = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    SCOPED_TRACE(shown);
    const double seconds = std::strtod(shown.c_str(), nullptr);
    // Most tenths have no exact double, and the conversion truncates, so a product landing just
    // under a whole number would lose a tenth. 0.3 has to give 3, not 2.
    EXPECT_EQ(ReplySecondsToTenths(seconds), tenths);

    // 0x80 is a send count of 3. It has to survive the change of reply time: 5.0 s gives 0x80 |
    // 50, which is 0xB2.
    ScheduleRecord record = WithByte(ScheduleRecord{}, kOffsetSendControl, 0x80);
    record.setReplySeconds(seconds);
    EXPECT_EQ(record.sendControl(), 0x80 | tenths);
    EXPECT_DOUBLE_EQ(record.replySeconds(), seconds);
  }
}

TEST(ScheduleRecordTest, ShownValuesAreScaledTruncatedAndMasked) {
  struct Case {
    double seconds;
    uint8_t stored;
  };
  const Case pulses[] = {
      {0.0, 0},  {0.5, 1}, {1.0, 2}, {1.5, 3},  {2.0, 4},
      {2.5, 5},  {3.0, 6}, {3.5, 7}, {0.99, 1},  // truncated, not rounded
      {4.0, 0},  {4.5, 1},                       // only three bits are stored
      {-0.5, 0},
  };
  for (const auto& c : pulses) {
    SCOPED_TRACE("pulse " + std::to_string(c.seconds));
    // Seconds are doubled, cut to a whole number and kept to three bits: 0.99 gives 1.98 and so 1,
    // while 4.5 gives 9, which wraps to 1. Negative input gives 0; masking -1 alone would give 7.
    EXPECT_EQ(PulseSecondsToHalfSeconds(c.seconds), c.stored);
  }
  const Case replies[] = {
      {0.09, 0}, {0.19, 1},            // truncated, not rounded
      {6.3, 63}, {6.4, 0},  {6.5, 1},  // only six bits are stored
      {-0.1, 0},
  };
  for (const auto& c : replies) {
    SCOPED_TRACE("reply " + std::to_string(c.seconds));
    // The same steps with ten per second and six bits: 6.5 gives 65, which wraps to 1. Masking
    // alone would turn -0.1 into 63, so the 0 shows that negatives are handled apart.
    EXPECT_EQ(ReplySecondsToTenths(c.seconds), c.stored);
  }
}

TEST(ScheduleRecordTest, SettersLeaveNeighbouringBitsAlone) {
  const ScheduleRecord ones = Filled(0xFF);
  const ScheduleRecord zeros{};
  // All ones exposes a setter that clears too much, all zeros one that sets too much. In the line
  // format byte, bit 0 is data bits, bits 1 and 2 stop bits, bits 3 and 4 parity and bit 7 text
  // mode. Parity index 1 therefore turns 0xFF into 0xEF: bit 3 stays set and bit 4 is cleared.
  RunSetterCases(
      {
          {"clear Monday", ones, [](auto& r) { r.setWeekday(kMonday, false); }, {{0, 0xFD}}},
          {"set Saturday", zeros, [](auto& r) { r.setWeekday(kSaturday, true); }, {{0, 0x40}}},
          {"day 7 is not a weekday", zeros, [](auto& r) { r.setWeekday(7, true); }, {}},
          {"clear mask keeps bit 7", ones, [](auto& r) { r.setWeekdays(0x00); }, {{0, 0x80}}},
          {"full mask leaves bit 7 clear",
           zeros,
           [](auto& r) { r.setWeekdays(0xFF); },
           {{0, 0x7F}}},
          {"time of day",
           ones,
           [](auto& r) {
             // Hour, minute and second each own a whole byte, so the old 0xFF is replaced
             // outright, with no bits to keep.
             r.setTimeOfDay(TimeOfDay{7, 30, 5});
           },
           {{1, 7}, {2, 30}, {3, 5}}},
          {"unconvertible time",
           zeros,
           [](auto& r) { r.setTimeOfDay(MakeTimeOfDay(24, 0, 0)); },
           {{1, 255}, {2, 255}, {3, 255}}},
          {"RS232 off", ones, [](auto& r) { r.setRs232(false); }, {{5, 0xFE}}},
          {"RS485 on", zeros, [](auto& r) { r.setRs485(true); }, {{5, 0x02}}},
          {"baud index", ones, [](auto& r) { r.setBaudIndex(13); }, {{6, 13}}},
          {"data bits 8", ones, [](auto& r) { r.setDataBitsIndex(0); }, {{7, 0xFE}}},
          {"stop bits 2", ones, [](auto& r) { r.setStopBitsIndex(2); }, {{7, 0xFD}}},
          {"parity odd", ones, [](auto& r) { r.setParityIndex(1); }, {{7, 0xEF}}},
          {"parity even", zeros, [](auto& r) { r.setParityIndex(2); }, {{7, 0x10}}},
          {"text mode off", ones, [](auto& r) { r.setTextMode(false); }, {{7, 0x7F}}},
          {"text mode on", zeros, [](auto& r) { r.setTextMode(true); }, {{7, 0x80}}},
          {"reply time 0.3 s", ones, [](auto& r) { r.setReplySeconds(0.3); }, {{8, 0xC3}}},
          {"reply tenths wider than six bits",
           ones,
           [](auto& r) { r.setReplyTenths(64); },
           {{8, 0xC0}}},
          {"count 4 keeps reply time",
           WithByte(zeros, kOffsetSendControl, 0x05),
           [](auto& r) { r.setSendCount(4); },
           {{8, 0xC5}}},
          {"count 1", ones, [](auto& r) { r.setSendCount(1); }, {{8, 0x3F}}},
          {"count above 4 is clamped", zeros, [](auto& r) { r.setSendCount(9); }, {{8, 0xC0}}},
      },
      /*checkInvariants=*/false);
}

TEST(ScheduleRecordTest, TriggerBitsFormAGroupOfAtMostOne) {
  const ScheduleRecord zeros{};
  // Choosing a trigger replaces the whole byte, which drops the other choices and the unused upper
  // bits together: 0xFB becomes 0x04. The time bytes stay even when a sensor trigger makes them
  // irrelevant.
  RunSetterCases(
      {
          {"sensor off replaces sensor on",
           WithByte(zeros, kOffsetTrigger, 0x01),
           [](auto& r) { r.setOnSensorOff(true); },
           {{4, 0x02}}},
          {"unchecking the only box",
           WithByte(zeros, kOffsetTrigger, 0x01),
           [](auto& r) { r.setOnSensorOn(false); },
           {{4, 0x00}}},
          {"unused bits are cleared",
           WithByte(zeros, kOffsetTrigger, 0xFB),
           [](auto& r) { r.setAtTimeWhileOn(true); },
           {{4, 0x04}}},
          {"time bytes keep their values",
           Filled(0x11),
           [](auto& r) { r.setOnSensorOn(true); },
           {{4, 0x01}}},
      },
      /*checkInvariants=*/true);

  struct Case {
    uint8_t trigger;
    bool usesTimeOfDay;
  };
  // The two sensor triggers, 0x01 and 0x02, ignore the time of day; no trigger and 0x04 depend on
  // it.
  for (const Case c : {Case{0x00, true}, Case{0x04, true}, Case{0x01, false}, Case{0x02, false}}) {
    SCOPED_TRACE(+c.trigger);
    EXPECT_EQ(WithByte(ScheduleRecord{}, kOffsetTrigger, c.trigger).usesTimeOfDay(),
              c.usesTimeOfDay);
  }
}

TEST(ScheduleRecordTest, ContactBitsFormAGroupOfAtMostOne) {
  const ScheduleRecord zeros{};
  // The group is bits 2 to 6: contact on, contact off and the pulse length. A change clears all
  // five and then stores the new member, keeping bits 0, 1 and 7. So 0xB3 is cut to 0x83, and
  // contact on makes it 0x87. Switching off one member empties the group even if another was set,
  // as 0x7C shows.
  RunSetterCases(
      {
          {"pulse replaces contact on",
           WithByte(zeros, kOffsetAction, 0x04),
           [](auto& r) { r.setTriggerHalfSeconds(1); },
           {{5, 0x10}}},
          {"contact on replaces pulse, outputs and bit 7 kept",
           WithByte(zeros, kOffsetAction, 0xB3),
           [](auto& r) { r.setContactOn(true); },
           {{5, 0x87}}},
          {"contact off replaces contact on",
           WithByte(zeros, kOffsetAction, 0x07),
           [](auto& r) { r.setContactOff(true); },
           {{5, 0x0B}}},
          {"clearing one member clears the group",
           WithByte(zeros, kOffsetAction, 0x7C),
           [](auto& r) { r.setContactOn(false); },
           {{5, 0x00}}},
          {"pulse off keeps outputs and bit 7",
           WithByte(zeros, kOffsetAction, 0xF3),
           [](auto& r) { r.setTriggerHalfSeconds(0); },
           {{5, 0x83}}},
          {"pulse of 3.0 s replaces contact off",
           WithByte(zeros, kOffsetAction, 0x08),
           [](auto& r) { r.setPulseSeconds(3.0); },
           {{5, 0x60}}},
      },
      /*checkInvariants=*/true);
}

TEST(ScheduleRecordTest, TimeOfDayOutOfRangeIsNotATime) {
  ScheduleRecord erased{};
  erased.setTimeOfDay(kUnconvertibleTime);
  // The combined reading refuses the stored 255s, while hour() still hands back the raw byte. Code
  // that uses the single fields has to expect values out of range.
  EXPECT_EQ(erased.timeOfDay(), std::nullopt);
  EXPECT_EQ(erased.hour(), 255);

  EXPECT_EQ(MakeTimeOfDay(23, 59, 59), (TimeOfDay{23, 59, 59}));
  // The parts come in as ints, so 60 and -1 can be refused before anything is narrowed to a byte.
  EXPECT_EQ(MakeTimeOfDay(0, 60, 0), std::nullopt);
  EXPECT_EQ(MakeTimeOfDay(0, 0, -1), std::nullopt);
}

TEST(ScheduleRecordTest, PayloadKeepsFiftyBytesAndZeroesTheRest) {
  // A filler other than zero makes bytes that were not cleared stand out.
  ScheduleRecord record = Filled(0xEE);
  const std::vector<uint8_t> sixty(60, 0x41);

  // True means that the record changed, not that everything fitted: the last ten of the sixty
  // bytes are dropped.
  EXPECT_TRUE(record.setPayload(sixty));
  EXPECT_EQ(record.payloadLength(), 50);
  EXPECT_EQ(std::vector<uint8_t>(record.payload().begin(), record.payload().end()),
            std::vector<uint8_t>(50, 0x41));
  // The unit starts at the length byte, offset 13, so fifty payload bytes make 51.
  EXPECT_EQ(WriteUnitFor(RecordChange::kPayload, record), (WriteUnit{13, 51}));

  const std::vector<uint8_t> two{0x0D, 0x0A};
  EXPECT_TRUE(record.setPayload(two));
  ByteChanges expected{{13, 2}, {14, 0x0D}, {15, 0x0A}};
  // The shorter payload ends at offset 15. The rest of the fifty earlier bytes has to be zeroed up
  // to the record's end, while offsets 0 to 12 keep 0xEE.
  for (size_t i = 16; i < kScheduleRecordSize; ++i) expected.emplace_back(i, 0);
  ExpectOnlyChanged(Filled(0xEE), record, expected);

  // Committing the same text again is not a change.
  EXPECT_FALSE(record.setPayload(two));

  // Same valid bytes, but a stale tail from the controller: a change.
  record.bytes[20] = 0x55;
  EXPECT_TRUE(record.setPayload(two));
  EXPECT_EQ(record.bytes[20], 0);
}

TEST(ScheduleRecordTest, ErasedPayloadLengthIsReadWithinTheRecord) {
  const ScheduleRecord erased = Filled(0xFF);
  EXPECT_EQ(erased.payloadLength(), 255);
  // The raw length byte may claim more than the record holds. Anything that walks the payload
  // needs the limited length, or 255 would run past the 64 bytes.
  EXPECT_EQ(erased.validPayloadLength(), kPayloadCapacity);
  const auto payload = erased.payload();
  // The payload is a view into the record's own bytes, not a copy, so it must not outlive the
  // record.
  EXPECT_EQ(payload.data(), erased.bytes + kOffsetPayload);
  EXPECT_EQ(payload.size(), kPayloadCapacity);
  EXPECT_EQ(WriteUnitFor(RecordChange::kPayload, erased), (WriteUnit{13, 51}));
}

TEST(ScheduleRecordTest, EachChangeWritesItsUnit) {
  ScheduleRecord numbered;
  // Each byte holds its own offset, so the carried bytes show directly where they were taken from.
  for (size_t i = 0; i < kScheduleRecordSize; ++i) numbered.bytes[i] = static_cast<uint8_t>(i);
  ScheduleRecord threeBytePayload = numbered;
  threeBytePayload.setPayload(std::vector<uint8_t>{0xA1, 0xB2, 0xC3});
  ScheduleRecord emptyPayload = numbered;
  // An empty payload still sends its length byte, which is how the 0 gets across.
  emptyPayload.setPayload({});

  struct Case {
    const char* name;
    RecordChange change;
    // A reference, so the records above have to outlive the table.
    const ScheduleRecord& record;
    WriteUnit unit;
    std::vector<uint8_t> carried;
  };
  const Case cases[] = {
      {"weekdays", RecordChange::kWeekdays, numbered, {0, 1}, {0}},
      {"time of day carries the weekdays too",
       RecordChange::kTimeOfDay,
       numbered,
       {0, 4},
       {0, 1, 2, 3}},
      {"trigger", RecordChange::kTrigger, numbered, {4, 1}, {4}},
      {"action", RecordChange::kAction, numbered, {5, 1}, {5}},
      {"baud", RecordChange::kBaudIndex, numbered, {6, 1}, {6}},
      {"line format", RecordChange::kLineFormat, numbered, {7, 1}, {7}},
      {"send control", RecordChange::kSendControl, numbered, {8, 1}, {8}},
      {"payload", RecordChange::kPayload, threeBytePayload, {13, 4}, {3, 0xA1, 0xB2, 0xC3}},
      {"empty payload", RecordChange::kPayload, emptyPayload, {13, 1}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WriteUnit unit = WriteUnitFor(c.change, c.record);
    EXPECT_EQ(unit, c.unit);
    EXPECT_EQ(WriteUnitBytes(c.record, unit), c.carried);
    // The reserved bytes 9-12 are never part of a write.
    EXPECT_TRUE(unit.offset + unit.count <= kOffsetReserved || unit.offset >= kOffsetPayloadLength);
  }
}

TEST(ScheduleRecordTest, WriteUnitBytesStopAtTheRecordEnd) {
  const ScheduleRecord record = Filled(0x5A);
  // Offsets 60 to 63 are the last four, so a count of 10 is cut to 4. Offset 64 is just past the
  // end and yields nothing.
  EXPECT_EQ(WriteUnitBytes(record, WriteUnit{60, 10}), std::vector<uint8_t>(4, 0x5A));
  EXPECT_TRUE(WriteUnitBytes(record, WriteUnit{64, 1}).empty());
}

TEST(ScheduleRecordTest, TickingAWeekdaySendsOnlyThatByte) {
  ScheduleRecord record{};
  // The time is set first, so any time byte slipping into the weekday write would show.
  record.setTimeOfDay(TimeOfDay{12, 0, 0});
  record.setWeekday(kMonday, true);
  EXPECT_EQ(WriteUnitBytes(record, WriteUnitFor(RecordChange::kWeekdays, record)),
            std::vector<uint8_t>{0x02});
  record.setTimeOfDay(TimeOfDay{12, 34, 56});
  // This unit starts at offset 0, so the Monday bit set earlier travels along with the new time.
  EXPECT_EQ(WriteUnitBytes(record, WriteUnitFor(RecordChange::kTimeOfDay, record)),
            (std::vector<uint8_t>{0x02, 12, 34, 56}));
}

TEST(ScheduleRecordTest, ValueListsAndTheirLookups) {
  // Records store the index, not the rate. Reordering or inserting entries would change what
  // stored records mean.
  EXPECT_EQ(kBaudRates, (std::array<int, 14>{600, 1200, 2400, 4800, 9600, 14400, 19200, 28800,
                                             38400, 56000, 57600, 115200, 128000, 256000}));

  struct BaudCase {
    unsigned index;
    std::optional<int> rate;
  };
  // 13 is the last valid index. 14 is the first beyond it, and 255 is what a byte of all ones
  // holds.
  for (const auto& c : {BaudCase{0, 600}, BaudCase{9, 56000}, BaudCase{13, 256000},
                        BaudCase{14, std::nullopt}, BaudCase{255, std::nullopt}}) {
    SCOPED_TRACE("baud " + std::to_string(c.index));
    EXPECT_EQ(BaudRateAt(c.index), c.rate);
  }

  using Lookup = std::optional<std::string_view> (*)(unsigned);
  // The three lookups share one signature, so a function pointer lets one table cover them. The
  // list name only labels failures.
  struct TextCase {
    const char* list;
    Lookup lookUp;
    unsigned index;
    std::optional<std::string_view> text;
  };
  const TextCase texts[] = {
      {"data bits", DataBitsTextAt, 0, "8"},
      {"data bits", DataBitsTextAt, 1, "9"},
      {"data bits", DataBitsTextAt, 2, std::nullopt},
      {"stop bits", StopBitsTextAt, 0, "1"},
      {"stop bits", StopBitsTextAt, 1, "0.5"},
      {"stop bits", StopBitsTextAt, 2, "2"},
      {"stop bits", StopBitsTextAt, 3, "1.5"},
      {"stop bits", StopBitsTextAt, 4, std::nullopt},
      {"parity", ParityTextAt, 0, "NONE"},
      {"parity", ParityTextAt, 1, "ODD"},
      {"parity", ParityTextAt, 2, "EVEN"},
      {"parity", ParityTextAt, 3, std::nullopt},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.index));
    EXPECT_EQ(c.lookUp(c.index), c.text);
  }

  // Parity index 3 fits the two stored bits but has no entry.
  const ScheduleRecord oddRecord = WithByte(ScheduleRecord{}, kOffsetLineFormat, 0x18);
  // The getter returns the stored 3 unchanged; it is the lookup that refuses it, so callers have
  // to handle an empty result.
  EXPECT_EQ(oddRecord.parityIndex(), 3);
  EXPECT_EQ(ParityTextAt(oddRecord.parityIndex()), std::nullopt);
}

TEST(ScheduleRecordTest, EntryNumbersRunFromOneToForty) {
  // Entry numbers are the index plus one, which leaves 0 free to be invalid in the other
  // direction.
  EXPECT_EQ(EntryNumberForIndex(0), 1);
  EXPECT_EQ(EntryNumberForIndex(39), 40);
  EXPECT_EQ(EntryNumberForIndex(-1), std::nullopt);
  EXPECT_EQ(EntryNumberForIndex(40), std::nullopt);

  EXPECT_EQ(IndexForEntryNumber(1), 0);
  EXPECT_EQ(IndexForEntryNumber(40), 39);
  for (unsigned invalid : {0u, 41u, 255u}) {
    SCOPED_TRACE(invalid);
    EXPECT_EQ(IndexForEntryNumber(invalid), std::nullopt);
  }
}

}  // namespace
