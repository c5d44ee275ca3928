// SPDX-License-Identifier: MIT
// An import's changes as a technician reads them.
#include "change_words.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sample_record.h"

namespace {

using Lines = std::vector<std::string>;

// Checks how differences between two schedule records become lines of text. Most tests start from
// this sample, edit a copy, let WritesToMatch work out the writes that turn one into the other,
// and compare what DescribeWrites says about them. DescribeUnit is checked apart, since it tells
// one unit's present value without a before side. Values that words cannot tell apart fall back to
// hexadecimal bytes, and the labels come from a ChangeWords the caller may alter.
ScheduleRecord Sample() { return SampleRecord(0b0000110); }  // Mon Tue

// Always describes entry 5 with the sample as the before side, which is why the expected lines
// begin with #05 and show the sample's values left of the arrow.
Lines Describe(const ScheduleRecord& wanted, const ChangeWords& words = {}) {
  return DescribeWrites(5, Sample(), wanted, WritesToMatch(Sample(), wanted), words);
}

TEST(ChangeWordsTest, EachChangeIsOneLineWithTheValuesBeforeAndAfter) {
  struct Case {
    const char* name;
    // A plain function pointer, so the edits below can be lambdas only as long as they capture
    // nothing.
    void (*edit)(ScheduleRecord&);
    Lines lines;
  };
  const Case cases[] = {
      {"nothing", [](ScheduleRecord&) {}, {}},
      {"time",
       [](ScheduleRecord& r) {
         r.setTimeOfDay(TimeOfDay{9, 30, 0});
       },
       {"#05 time 08:00:00 \u2192 09:30:00"}},
      {"time and weekdays",
       [](ScheduleRecord& r) {
         // The time unit carries the weekday byte too, yet a weekday change that has words must
         // still get a line of its own and not vanish into the time line.
         r.setTimeOfDay(TimeOfDay{9, 30, 0});
         r.setWeekday(kSaturday, true);
       },
       {"#05 time 08:00:00 \u2192 09:30:00", "#05 weekdays Mon Tue \u2192 Mon Tue Sat"}},
      {"weekdays",
       [](ScheduleRecord& r) { r.setWeekdays(0); },
       {"#05 weekdays Mon Tue \u2192 none"}},
      {"start",
       [](ScheduleRecord& r) { r.setOnSensorOff(true); },
       {"#05 start Run at set time while on \u2192 Run when off"}},
      {"start on the sensor going on",
       [](ScheduleRecord& r) { r.setOnSensorOn(true); },
       {"#05 start Run at set time while on \u2192 Run when on"}},
      {"action",
       [](ScheduleRecord& r) {
         // The action line lists everything that is switched on, not just what changed, so RS232
         // appears again on the right.
         r.setRs485(true);
         r.setPulseSeconds(1.5);
       },
       {"#05 action RS232 \u2192 RS232 RS485 pulse 1.5 s"}},
      {"contact on",
       [](ScheduleRecord& r) { r.setContactOn(true); },
       {"#05 action RS232 \u2192 RS232 Contact on"}},
      {"baud", [](ScheduleRecord& r) { r.setBaudIndex(6); }, {"#05 baud 9600 \u2192 19200"}},
      {"line",
       [](ScheduleRecord& r) { r.setParityIndex(2); },
       {"#05 line 8 1 NONE \u2192 8 1 EVEN"}},
      {"stop bits",
       [](ScheduleRecord& r) { r.setStopBitsIndex(2); },
       {"#05 line 8 1 NONE \u2192 8 2 NONE"}},
      {"text mode",
       [](ScheduleRecord& r) { r.setTextMode(true); },
       {"#05 line 8 1 NONE \u2192 8 1 NONE text"}},
      // The reply time and the send count share a byte, each with its line.
      {"send count", [](ScheduleRecord& r) { r.setSendCount(3); }, {"#05 send count 1 \u2192 3"}},
      {"reply time",
       [](ScheduleRecord& r) { r.setReplySeconds(2.5); },
       {"#05 reply time 1.0 s \u2192 2.5 s"}},
      {"reply time and send count",
       [](ScheduleRecord& r) {
         r.setReplySeconds(2.5);
         r.setSendCount(2);
       },
       {"#05 reply time 1.0 s \u2192 2.5 s", "#05 send count 1 \u2192 2"}},
      {"payload",
       [](ScheduleRecord& r) {
         // In hexadecimal the trailing space stays visible, as 20.
         const uint8_t longer[] = {'H', 'e', 'y', ' '};
         r.setPayload(longer);
       },
       {"#05 send string 48 69 \u2192 48 65 79 20"}},
      {"payload emptied",
       [](ScheduleRecord& r) { r.setPayload({}); },
       {"#05 send string 48 69 \u2192 none"}},
      {"payload in text mode",
       [](ScheduleRecord& r) {
         // Each side is written in its own record's mode: the old string stays in hexadecimal
         // while the new one is quoted.
         const uint8_t text[] = {'H', 'e', 'y'};
         r.setPayload(text);
         r.setTextMode(true);
       },
       {"#05 line 8 1 NONE \u2192 8 1 NONE text", "#05 send string 48 69 \u2192 \"Hey\""}},
      // In text mode a byte that is no printable character shows as <XX>.
      {"payload in text mode with a CR",
       [](ScheduleRecord& r) {
         // The quote character is printable but is written as <22> all the same, so it cannot be
         // mistaken for the closing quote; the carriage return becomes <0D>.
         const uint8_t text[] = {'O', 'K', '"', 0x0D};
         r.setPayload(text);
         r.setTextMode(true);
       },
       {"#05 line 8 1 NONE \u2192 8 1 NONE text", "#05 send string 48 69 \u2192 \"OK<22><0D>\""}},
      // One 0xFF byte is a value like any other, not an erased entry.
      {"payload of one FF byte",
       [](ScheduleRecord& r) {
         const uint8_t ff[] = {0xFF};
         r.setPayload(ff);
       },
       {"#05 send string 48 69 \u2192 FF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so no edit carries over into the next.
    ScheduleRecord wanted = Sample();
    c.edit(wanted);
    EXPECT_EQ(Describe(wanted), c.lines);
  }
}

TEST(ChangeWordsTest, AnErasedEntryIsOneLineSayingSo) {
  ScheduleRecord erased;
  std::memset(erased.bytes, 0xFF, sizeof erased.bytes);
  EXPECT_TRUE(IsErased(erased));
  EXPECT_FALSE(IsErased(Sample()));
  // However many units the clearing has to write, they are told in a single line.
  EXPECT_EQ(Describe(erased), Lines{"#05 will be cleared"});
  // From an erased entry to a filled one, every line starts from "erased",
  // not from flags that read as all set.
  const Lines lines = DescribeWrites(5, erased, Sample(), WritesToMatch(erased, Sample()), {});
  // Filling an erased entry is not folded into one line as clearing is; each differing field is
  // listed, with the time first.
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "#05 time erased \u2192 08:00:00");
  for (const std::string& line : lines)
    EXPECT_NE(line.find(" erased \u2192 "), std::string::npos) << line;
}

ScheduleRecord Erased() {
  ScheduleRecord record;
  std::memset(record.bytes, 0xFF, sizeof record.bytes);
  return record;
}

// Takes the record by value and returns the edited copy, so a table row can build its record in
// one expression and leave the source unchanged.
template <class Edit>
ScheduleRecord With(ScheduleRecord record, Edit edit) {
  edit(record);
  return record;
}

// The line that confirms a write says what the unit now holds.
TEST(ChangeWordsTest, AWrittenUnitIsToldByWhatItNowHolds) {
  ScheduleRecord r = Sample();
  r.setTimeOfDay(TimeOfDay{1, 10, 0});
  // Reply time and send count share one unit, and here they share one line; a comparison of two
  // records gives each its own.
  r.setReplySeconds(2.5);
  r.setSendCount(2);
  // Copied after the edits above, so it differs from r only in its send string and text mode.
  ScheduleRecord text = r;
  const uint8_t hello[] = {'H', 'I', ' ', '5'};
  text.setPayload(hello);
  text.setTextMode(true);
  struct Case {
    const char* name;
    ScheduleRecord record;
    RecordChange change;
    std::string line;
  };
  const Case cases[] = {
      {"time, without its weekday byte", r, RecordChange::kTimeOfDay, "#07 time 01:10:00"},
      {"weekdays", r, RecordChange::kWeekdays, "#07 weekdays Mon Tue"},
      {"start", r, RecordChange::kTrigger, "#07 start Run at set time while on"},
      {"action", r, RecordChange::kAction, "#07 action RS232"},
      {"baud", r, RecordChange::kBaudIndex, "#07 baud 9600"},
      {"line", r, RecordChange::kLineFormat, "#07 line 8 1 NONE"},
      {"reply time and count", r, RecordChange::kSendControl, "#07 reply time 2.5 s, send count 2"},
      {"send string in hexadecimal", r, RecordChange::kPayload, "#07 send string 48 69"},
      {"send string in text mode", text, RecordChange::kPayload, "#07 send string \"HI 5\""},
      {"send string emptied", With(r, [](ScheduleRecord& x) { x.setPayload({}); }),
       RecordChange::kPayload, "#07 send string none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one record goes in, so the line has no arrow and no earlier value.
    EXPECT_EQ(DescribeUnit(7, c.record, WriteUnitFor(c.change, c.record), {}), c.line);
  }
  // A unit that is no field's is told by its bytes.
  EXPECT_EQ(DescribeUnit(7, r, WriteUnit{9, 2}, {}), "#07 00 00");
}

// Every unit an import writes has a line, and the line shows a difference.
// Where the words of both sides are alike (bits no control shows, values no
// control can set) the unit's bytes stand in, in hexadecimal.
TEST(ChangeWordsTest, EveryWrittenUnitHasALineWhoseSidesDiffer) {
  // Both sides are spelled out, because some cases need a start other than the sample, such as an
  // erased entry or an hour already out of range.
  struct Case {
    const char* name;
    ScheduleRecord current;
    ScheduleRecord wanted;
    Lines lines;
  };
  const Case cases[] = {
      {"an erased entry given an hour of 24",
       Erased(),
       With(Erased(),
            [](ScheduleRecord& r) {
              // Hour 24 has no wording, so the unit's four bytes are shown: the weekday byte is
              // still FF, 24 is 18 in hexadecimal, and minute and second are 00.
              r.setHour(24);
              r.setMinute(0);
              r.setSecond(0);
            }),
       {"#05 time FF FF FF FF \u2192 FF 18 00 00"}},
      {"an hour of 24 to 25",
       With(Sample(), [](ScheduleRecord& r) { r.setHour(24); }),
       With(Sample(), [](ScheduleRecord& r) { r.setHour(25); }),
       {"#05 time 06 18 00 00 \u2192 06 19 00 00"}},
      {"weekday bit 7",
       Sample(),
       With(Sample(), [](ScheduleRecord& r) { r.bytes[kOffsetWeekdays] |= 0x80; }),
       {"#05 weekdays 06 \u2192 86"}},
      // The time unit carries the weekday byte: its bit 7 is shown even
      // though the time has words.
      {"a new time and weekday bit 7",
       Sample(),
       With(Sample(),
            [](ScheduleRecord& r) {
              // The weekday byte 06 with bit 7 added is 86, and 9:30:00 is 09 1E 00. All four
              // bytes stand in one line, with no separate weekday line.
              r.setTimeOfDay(TimeOfDay{9, 30, 0});
              r.bytes[kOffsetWeekdays] |= 0x80;
            }),
       {"#05 time 06 08 00 00 \u2192 86 09 1E 00"}},
      {"trigger bit 3",
       Sample(),
       With(Sample(), [](ScheduleRecord& r) { r.bytes[kOffsetTrigger] |= 0x08; }),
       {"#05 start 04 \u2192 0C"}},
      {"action bit 7",
       Sample(),
       With(Sample(), [](ScheduleRecord& r) { r.bytes[kOffsetAction] |= 0x80; }),
       {"#05 action 01 \u2192 81"}},
      {"line-format bits 5 and 6",
       Sample(),
       With(Sample(), [](ScheduleRecord& r) { r.bytes[kOffsetLineFormat] |= 0x60; }),
       {"#05 line 00 \u2192 60"}},
      {"a baud index without a rate to another",
       With(Sample(), [](ScheduleRecord& r) { r.setBaudIndex(20); }),
       With(Sample(), [](ScheduleRecord& r) { r.setBaudIndex(21); }),
       {"#05 baud 14 \u2192 15"}},
      // Length 255 over 50 bytes of 0xFF: the send string as an erased
      // entry holds it.
      {"the send string erased",
       Sample(),
       With(Sample(),
            [](ScheduleRecord& r) { std::memset(r.bytes + kOffsetPayloadLength, 0xFF, 51); }),
       {"#05 send string 48 69 \u2192 erased"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RecordWrite> writes = WritesToMatch(c.current, c.wanted);
    // A difference in bits that no control shows must still lead to a write, or there would be
    // nothing to describe.
    ASSERT_FALSE(writes.empty());
    const Lines lines = DescribeWrites(5, c.current, c.wanted, writes, {});
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) {
      const size_t arrow = line.find(" \u2192 ");
      ASSERT_NE(arrow, std::string::npos) << line;
      // The arrow takes several bytes in UTF-8, so its length is measured with strlen and not
      // counted in characters.
      const std::string after = line.substr(arrow + std::strlen(" \u2192 "));
      // The text before the arrow still holds the entry number and label, so only its end is
      // compared. The space in front makes the match cover whole values: without it, a before of
      // 13 would count as equal to an after of 3.
      EXPECT_FALSE(line.substr(0, arrow).ends_with(' ' + after)) << line;
    }
  }
}

TEST(ChangeWordsTest, TheWordsComeFromTheCaller) {
  ChangeWords korean;
  // Only this label is replaced; the entry number, the times and the arrow keep their form.
  korean.time = "시간";
  ScheduleRecord wanted = Sample();
  wanted.setTimeOfDay(TimeOfDay{9, 30, 0});
  EXPECT_EQ(Describe(wanted, korean), Lines{"#05 시간 08:00:00 \u2192 09:30:00"});
}

}  // namespace
