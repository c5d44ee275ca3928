// An import's changes as a technician reads them.
#include "change_words.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sample_record.h"

namespace {

using Lines = std::vector<std::string>;

ScheduleRecord Sample() { return SampleRecord(0b0000110); }  // Mon Tue

Lines Describe(const ScheduleRecord& wanted, const ChangeWords& words = {}) {
  return DescribeWrites(5, Sample(), wanted, WritesToMatch(Sample(), wanted), words);
}

TEST(ChangeWordsTest, EachChangeIsOneLineWithTheValuesBeforeAndAfter) {
  struct Case {
    const char* name;
    void (*edit)(ScheduleRecord&);
    Lines lines;
  };
  const Case cases[] = {
      {"nothing", [](ScheduleRecord&) {}, {}},
      {"time", [](ScheduleRecord& r) { r.setTimeOfDay(TimeOfDay{9, 30, 0}); },
       {"#05 time 08:00:00 \u2192 09:30:00"}},
      {"time and weekdays",
       [](ScheduleRecord& r) {
         r.setTimeOfDay(TimeOfDay{9, 30, 0});
         r.setWeekday(kSaturday, true);
       },
       {"#05 time 08:00:00 \u2192 09:30:00", "#05 weekdays Mon Tue \u2192 Mon Tue Sat"}},
      {"weekdays", [](ScheduleRecord& r) { r.setWeekdays(0); }, {"#05 weekdays Mon Tue \u2192 none"}},
      {"start", [](ScheduleRecord& r) { r.setOnSensorOff(true); },
       {"#05 start Run at set time while on \u2192 Run when off"}},
      {"start on the sensor going on", [](ScheduleRecord& r) { r.setOnSensorOn(true); },
       {"#05 start Run at set time while on \u2192 Run when on"}},
      {"action",
       [](ScheduleRecord& r) {
         r.setRs485(true);
         r.setPulseSeconds(1.5);
       },
       {"#05 action RS232 \u2192 RS232 RS485 pulse 1.5 s"}},
      {"contact on", [](ScheduleRecord& r) { r.setContactOn(true); },
       {"#05 action RS232 \u2192 RS232 Contact on"}},
      {"baud", [](ScheduleRecord& r) { r.setBaudIndex(6); }, {"#05 baud 9600 \u2192 19200"}},
      {"line", [](ScheduleRecord& r) { r.setParityIndex(2); }, {"#05 line 8 1 NONE \u2192 8 1 EVEN"}},
      {"stop bits", [](ScheduleRecord& r) { r.setStopBitsIndex(2); },
       {"#05 line 8 1 NONE \u2192 8 2 NONE"}},
      {"text mode", [](ScheduleRecord& r) { r.setTextMode(true); },
       {"#05 line 8 1 NONE \u2192 8 1 NONE text"}},
      {"sending", [](ScheduleRecord& r) { r.setSendCount(3); }, {"#05 sending 1.0 s x1 \u2192 1.0 s x3"}},
      {"payload",
       [](ScheduleRecord& r) {
         const uint8_t longer[] = {'H', 'e', 'y', ' '};
         r.setPayload(longer);
       },
       {"#05 send string 48 69 \u2192 48 65 79 20"}},
      {"payload emptied", [](ScheduleRecord& r) { r.setPayload({}); }, {"#05 send string 48 69 \u2192 none"}},
      {"payload in text mode",
       [](ScheduleRecord& r) {
         const uint8_t text[] = {'H', 'e', 'y'};
         r.setPayload(text);
         r.setTextMode(true);
       },
       {"#05 line 8 1 NONE \u2192 8 1 NONE text", "#05 send string 48 69 \u2192 H e y"}},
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
  EXPECT_EQ(Describe(erased), Lines{"#05 erased"});
  // From an erased entry to a filled one, every line starts from "erased",
  // not from flags that read as all set.
  const Lines lines = DescribeWrites(5, erased, Sample(), WritesToMatch(erased, Sample()), {});
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "#05 time erased \u2192 08:00:00");
  for (const std::string& line : lines) EXPECT_NE(line.find(" erased \u2192 "), std::string::npos) << line;
}

TEST(ChangeWordsTest, TheWordsComeFromTheCaller) {
  ChangeWords korean;
  korean.time = "시간";
  ScheduleRecord wanted = Sample();
  wanted.setTimeOfDay(TimeOfDay{9, 30, 0});
  EXPECT_EQ(Describe(wanted, korean), Lines{"#05 시간 08:00:00 \u2192 09:30:00"});
}

}  // namespace
