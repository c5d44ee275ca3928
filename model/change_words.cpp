// SPDX-License-Identifier: MIT
#include "change_words.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Turns the differences between two schedule records into lines of text. The kind of a write picks
// one or more fields, each pairing a label with the bytes it covers and a function that words
// them; the current and the wanted record go through the same function and stand on either side of
// an arrow. An import runs this for every entry, with the writes that lead from one record to the
// other. A confirmation line uses the same fields on a single record, and finds the kind of change
// from where the unit starts.
constexpr const char* kArrow = " \u2192 ";

// An empty list gives `none`, so a field with no flag set still has a word after its label.
std::string Joined(const std::vector<std::string>& parts, const std::string& none) {
  if (parts.empty()) return none;
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// The loop's day number is also the index into weekdayNames, day 0 being "Sun" by default, so
// kWeekdayCount must not exceed the seven names.
std::string Weekdays(const ScheduleRecord& r, const ChangeWords& w) {
  std::vector<std::string> days;
  for (int day = 0; day < kWeekdayCount; ++day)
    if (r.weekday(day)) days.push_back(w.weekdayNames[day]);
  return Joined(days, w.none);
}

// A record without a valid time gives dashes. Two different invalid times therefore read alike,
// which DescribeWrites notices and answers with the bytes.
std::string Time(const ScheduleRecord& r) {
  const std::optional<TimeOfDay> time = r.timeOfDay();
  if (!time) return "--:--:--";
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", time->hour, time->minute, time->second);
  return text;
}

std::string Start(const ScheduleRecord& r, const ChangeWords& w) {
  std::vector<std::string> parts;
  if (r.onSensorOn()) parts.push_back(w.sensorOn);
  if (r.onSensorOff()) parts.push_back(w.sensorOff);
  if (r.atTimeWhileOn()) parts.push_back(w.atTimeWhileOn);
  return Joined(parts, w.none);
}

std::string Seconds(double seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// The flags are tested one by one and may all appear together. The pulse is named only when its
// stored length is not 0, so "none" also means no pulse.
std::string Action(const ScheduleRecord& r, const ChangeWords& w) {
  std::vector<std::string> parts;
  if (r.rs232()) parts.push_back(w.rs232);
  if (r.rs485()) parts.push_back(w.rs485);
  if (r.contactOn()) parts.push_back(w.contactOn);
  if (r.contactOff()) parts.push_back(w.contactOff);
  if (r.triggerHalfSeconds() != 0) parts.push_back(w.pulse + ' ' + Seconds(r.pulseSeconds()));
  return Joined(parts, w.none);
}

// An index outside the table gives "?" instead of failing, since the record may hold any byte.
std::string Baud(const ScheduleRecord& r) {
  const std::optional<int> rate = BaudRateAt(r.baudIndex());
  return rate ? std::to_string(*rate) : "?";
}

std::string LineFormat(const ScheduleRecord& r, const ChangeWords& w) {
  auto or_mark = [](std::optional<std::string_view> text) {
    return std::string(text.value_or("?"));
  };
  std::string out = or_mark(DataBitsTextAt(r.dataBitsIndex())) + ' ' +
                    or_mark(StopBitsTextAt(r.stopBitsIndex())) + ' ' +
                    or_mark(ParityTextAt(r.parityIndex()));
  if (r.textMode()) out += ' ' + w.text;
  return out;
}

std::string ReplyTime(const ScheduleRecord& r, const ChangeWords&) {
  return Seconds(r.replySeconds());
}
std::string SendCount(const ScheduleRecord& r, const ChangeWords&) {
  return std::to_string(r.sendCount());
}
// These two give the stored numbers behind the shared byte, so that Field::Changed compares values
// and not rounded or formatted words.
int ReplyBits(const ScheduleRecord& r) { return r.replyTenths(); }
int CountBits(const ScheduleRecord& r) { return r.sendCountMinusOne(); }

bool AllErased(const uint8_t* begin, const uint8_t* end) {
  return std::all_of(begin, end, [](uint8_t byte) { return byte == 0xFF; });
}

// The test runs from the length byte to the end of the record and comes first; a single byte other
// than 0xFF there makes it an ordinary send string.
std::string Payload(const ScheduleRecord& r, const ChangeWords& w) {
  // Length 255 over 0xFF bytes is how an erased entry holds its send string.
  if (AllErased(r.bytes + kOffsetPayloadLength, r.bytes + kScheduleRecordSize)) return w.erased;
  return SendStringWords(r, w);
}

// The space goes before every pair but the first: 06 and 18 give "06 18". No bytes give an empty
// string.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t byte : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", byte);
    out += pair;
  }
  return out;
}

// One field a write unit carries: its bytes and how it is put in words.
// Two fields that share a byte (the reply time and the send count) each
// have their bits, so a change of one does not count as a change of both.
struct Field {
  // Refers to a string inside the ChangeWords passed to FieldsOf, so that object must outlive the
  // field.
  const std::string& what;
  WriteUnit bytes;
  std::string (*tell)(const ScheduleRecord&, const ChangeWords&);
  int (*bits)(const ScheduleRecord&) = nullptr;

  bool Changed(const ScheduleRecord& from, const ScheduleRecord& to) const {
    // With the reply time kept and the send count going from 1 to 3, the shared byte differs but
    // only the send count's bits do, so only that field gets a line. Without a `bits` function the
    // field's bytes decide.
    if (bits) return bits(from) != bits(to);
    return WriteUnitBytes(from, bytes) != WriteUnitBytes(to, bytes);
  }
};

// Time and Baud need no words; these wrappers give them the signature that `tell` requires.
std::string TellTime(const ScheduleRecord& r, const ChangeWords&) { return Time(r); }
std::string TellBaud(const ScheduleRecord& r, const ChangeWords&) { return Baud(r); }

// The fields of a unit of kind `change`, in the order their lines come.
std::vector<Field> FieldsOf(RecordChange change, WriteUnit unit, const ChangeWords& w) {
  // Covers the weekday byte alone, even when the unit is the longer one that carries the time as
  // well, so each of the two is checked for its own change.
  const Field weekdays{w.weekdays, {kOffsetWeekdays, 1}, Weekdays};
  switch (change) {
    // The time has to stay first: DescribeUnit keeps only the first field of this kind, and
    // DescribeWrites takes its label for a line of bytes.
    case RecordChange::kTimeOfDay: return {{w.time, {kOffsetHour, 3}, TellTime}, weekdays};
    case RecordChange::kWeekdays: return {weekdays};
    case RecordChange::kTrigger: return {{w.start, unit, Start}};
    case RecordChange::kAction: return {{w.action, unit, Action}};
    case RecordChange::kBaudIndex: return {{w.baud, unit, TellBaud}};
    case RecordChange::kLineFormat: return {{w.lineFormat, unit, LineFormat}};
    case RecordChange::kSendControl:
      return {{w.replyTime, unit, ReplyTime, ReplyBits}, {w.sendCount, unit, SendCount, CountBits}};
    case RecordChange::kPayload: return {{w.payload, unit, Payload}};
  }
  // Each kind must have a case above with at least one field, because DescribeWrites calls front()
  // on the result when no field has a line.
  return {};
}

// The kind of change a unit carries, from where it lies in the record.
std::optional<RecordChange> ChangeOfUnit(WriteUnit unit) {
  switch (unit.offset) {
    case kOffsetWeekdays:
      // Two units start at the weekday byte, so only the count tells them apart: one byte is the
      // weekdays alone, more is the weekdays with the time.
      return unit.count == 1 ? RecordChange::kWeekdays : RecordChange::kTimeOfDay;
    case kOffsetTrigger: return RecordChange::kTrigger;
    case kOffsetAction: return RecordChange::kAction;
    case kOffsetBaudIndex: return RecordChange::kBaudIndex;
    case kOffsetLineFormat: return RecordChange::kLineFormat;
    case kOffsetSendControl: return RecordChange::kSendControl;
    case kOffsetPayloadLength: return RecordChange::kPayload;
    default: return std::nullopt;
  }
}

// Entry 5 gives "#05 "; the trailing space lets callers append the text directly.
std::string Label(int entryNumber) {
  char label[8];
  std::snprintf(label, sizeof label, "#%02d ", entryNumber);
  return label;
}

}  // namespace

bool IsErased(const ScheduleRecord& record) {
  return AllErased(std::begin(record.bytes), std::end(record.bytes));
}

std::vector<std::string> DescribeWrites(int entryNumber, const ScheduleRecord& current,
                                        const ScheduleRecord& wanted,
                                        const std::vector<RecordWrite>& writes,
                                        const ChangeWords& words) {
  std::vector<std::string> lines;
  if (writes.empty()) return lines;
  const std::string label = Label(entryNumber);
  // One line stands for all the writes that erase an entry, however many there are.
  if (IsErased(wanted)) {
    lines.push_back(label + words.cleared);
    return lines;
  }
  // An erased entry's bytes mean nothing as values (every flag would read
  // as set): its side of each line just says it was erased.
  const bool wasErased = IsErased(current);
  for (const RecordWrite& write : writes) {
    // A field whose bits change but whose words stay alike (a bit no
    // control shows, a value no control sets) would make a line that shows
    // no change: the unit's bytes then stand for the whole unit.
    const std::vector<Field> fields = FieldsOf(write.change, write.unit, words);
    std::vector<std::string> told;
    bool alike = false;
    for (const Field& field : fields) {
      if (!field.Changed(current, wanted)) continue;
      // An erased record is still put in words here, though the line will say "erased": the
      // comparison below needs its real words to find a change they would hide.
      const std::string before = field.tell(current, words);
      const std::string after = field.tell(wanted, words);
      alike = alike || before == after;
      told.push_back(label + field.what + ' ' + (wasErased ? words.erased : before) + kArrow +
                     after);
    }
    // One field with equal words drops the lines of the whole unit, even a good one for another
    // field, because the bytes that replace them cover both.
    if (alike || told.empty()) {
      told = {label + fields.front().what + ' ' + Hex(WriteUnitBytes(current, write.unit)) +
              kArrow + Hex(WriteUnitBytes(wanted, write.unit))};
    }
    lines.insert(lines.end(), told.begin(), told.end());
  }
  return lines;
}

std::string DescribeUnit(int entryNumber, const ScheduleRecord& record, WriteUnit unit,
                         const ChangeWords& words) {
  const std::string label = Label(entryNumber);
  const std::optional<RecordChange> change = ChangeOfUnit(unit);
  if (!change) return label + Hex(WriteUnitBytes(record, unit));
  // Field has a reference member and so no default constructor, which resize would need; surplus
  // fields are popped off below instead.
  std::vector<Field> fields = FieldsOf(*change, unit, words);
  // A time travels with its weekday byte, unchanged: the time is the news.
  if (*change == RecordChange::kTimeOfDay)
    while (fields.size() > 1) fields.pop_back();
  std::string out;
  for (const Field& field : fields) {
    if (!out.empty()) out += ", ";
    out += field.what + ' ' + field.tell(record, words);
  }
  return label + out;
}

std::string SendStringWords(const ScheduleRecord& record, const ChangeWords& words) {
  // Comes before the mode is looked at, so an empty string in text mode reads as `none` and not as
  // a pair of quotes.
  if (record.validPayloadLength() == 0) return words.none;
  if (!record.textMode()) {
    const std::span<const uint8_t> bytes = record.payload();
    return Hex({bytes.begin(), bytes.end()});
  }
  std::string out = "\"";
  for (uint8_t byte : record.payload()) {
    // The quote mark is left out of the plain characters so that it cannot look like the closing
    // one: the bytes 41 22 04 give "A<22><04>".
    if (byte >= 0x20 && byte <= 0x7E && byte != '"') {
      out += static_cast<char>(byte);
    } else {
      char mark[8];
      std::snprintf(mark, sizeof mark, "<%02X>", byte);
      out += mark;
    }
  }
  return out + '"';
}

std::vector<std::string> DescribeImport(std::span<const ScheduleRecord, kScheduleCount> current,
                                        std::span<const ScheduleRecord, kScheduleCount> wanted,
                                        const ChangeWords& words) {
  std::vector<std::string> lines;
  // Entries are numbered from 1 while the spans start at 0. An entry that needs no writes adds no
  // line.
  for (int k = 1; k <= kScheduleCount; ++k) {
    const ScheduleRecord& from = current[k - 1];
    const ScheduleRecord& to = wanted[k - 1];
    for (std::string& line : DescribeWrites(k, from, to, WritesToMatch(from, to), words))
      lines.push_back(std::move(line));
  }
  return lines;
}
