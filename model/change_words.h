// SPDX-License-Identifier: MIT
// An entry's changes in words a technician reads: one line per changed
// field, "#05 time 08:00:00 → 09:30:00", or one line "#05 will be cleared"
// when an import erases the entry; and what one written unit now holds,
// "#05 time 09:30:00", for the line that confirms a write. A unit whose change the words cannot
// show (a bit no control shows, a time of 24:00:00) is shown by its bytes instead,
// "#05 time 06 18 00 00 → 06 19 00 00": every write has a line, and every
// line shows a difference.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "record_writes.h"
#include "settings_image.h"

// The words the lines are made of; the window fills them from the language
// file (the panels' own labels where there are some), and these English
// defaults stand for any it lacks. They are the English file's words, so
// that the scripted import, which has no language file, prints the lines an
// English window shows.
struct ChangeWords {
  std::string weekdays = "weekdays";
  std::string time = "time";
  std::string start = "start";
  std::string action = "action";
  std::string baud = "baud";
  std::string lineFormat = "line";
  std::string replyTime = "reply time";
  std::string sendCount = "send count";
  std::string payload = "send string";
  std::string erased = "erased";
  std::string cleared = "will be cleared";
  std::string none = "none";
  std::string text = "text";
  std::array<std::string, 7> weekdayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string sensorOn = "Run when on";
  std::string sensorOff = "Run when off";
  std::string atTimeWhileOn = "Run at set time while on";
  std::string rs232 = "RS232";
  std::string rs485 = "RS485";
  std::string contactOn = "Contact on";
  std::string contactOff = "Contact off";
  std::string pulse = "pulse";
  bool operator==(const ChangeWords&) const = default;
};

// Every byte of the record is 0xFF, as an erased entry holds.
bool IsErased(const ScheduleRecord& record);

// The lines for entry `entryNumber` (1-40) going from `current` to `wanted`
// by `writes` (WritesToMatch of the two); none when there are no writes,
// at least one for each write otherwise. UTF-8.
std::vector<std::string> DescribeWrites(int entryNumber, const ScheduleRecord& current,
                                        const ScheduleRecord& wanted,
                                        const std::vector<RecordWrite>& writes,
                                        const ChangeWords& words);

// What `unit` of entry `entryNumber` (1-40) holds in `record`, as the line
// that confirms its write shows it: "#05 time 09:30:00", "#05 send string
// 41 04". UTF-8.
std::string DescribeUnit(int entryNumber, const ScheduleRecord& record, WriteUnit unit,
                         const ChangeWords& words);

// A send string as its entry shows it: hexadecimal pairs, or in text mode
// the characters in quotes with any other byte as <XX>; `none` when empty.
std::string SendStringWords(const ScheduleRecord& record, const ChangeWords& words);

// The lines for a whole import from `current` to `wanted`, entry by entry,
// for the writes WritesToMatch gives: what the window asks about and what
// the scripted import prints.
std::vector<std::string> DescribeImport(std::span<const ScheduleRecord, kScheduleCount> current,
                                        std::span<const ScheduleRecord, kScheduleCount> wanted,
                                        const ChangeWords& words);
