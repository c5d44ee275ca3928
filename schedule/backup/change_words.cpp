/*
 * Turns the planned writes of one entry into lines a person can read, giving what changes and its
 * value before and after. DescribeWrites picks the helper that matches each write's kind and runs
 * it on the current and the wanted record, so both sides are worded alike. The helpers only read
 * the records; the words come from ChangeWords, while number formats and marks such as "?" are
 * fixed here. An entry that is to be erased gets a single line instead.
 */
#include "change_words.h"

#include <algorithm>
#include <cstdio>

#include "send_string.h"

namespace {

constexpr const char* kArrow = " \u2192 ";

std::string Joined(const std::vector<std::string>& parts, const std::string& none) {
  if (parts.empty()) return none;
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// weekdayNames is indexed by the record's day number, 0 being Sunday, so the names must come in
// that order.
std::string Weekdays(const ScheduleRecord& r, const ChangeWords& w) {
  std::vector<std::string> days;
  for (int day = 0; day < kWeekdayCount; ++day)
    if (r.weekday(day)) days.push_back(w.weekdayNames[day]);
  return Joined(days, w.none);
}

// A record that gives no time of day reads as dashes, so two such records compare equal in
// DescribeWrites even if their bytes differ.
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

std::string Action(const ScheduleRecord& r, const ChangeWords& w) {
  std::vector<std::string> parts;
  if (r.rs232()) parts.push_back(w.rs232);
  if (r.rs485()) parts.push_back(w.rs485);
  if (r.contactOn()) parts.push_back(w.contactOn);
  if (r.contactOff()) parts.push_back(w.contactOff);
  // Zero half seconds means no pulse, so the length is named only otherwise.
  if (r.triggerHalfSeconds() != 0) parts.push_back(w.pulse + ' ' + Seconds(r.pulseSeconds()));
  return Joined(parts, w.none);
}

// An index that has no rate reads "?", so a record with odd bytes can still be described.
std::string Baud(const ScheduleRecord& r) {
  const std::optional<int> rate = BaudRateAt(r.baudIndex());
  return rate ? std::to_string(*rate) : "?";
}

std::string LineFormat(const ScheduleRecord& r, const ChangeWords& w) {
  auto or_mark = [](std::optional<std::string_view> text) { return std::string(text.value_or("?")); };
  std::string out = or_mark(DataBitsTextAt(r.dataBitsIndex())) + ' ' +
                    or_mark(StopBitsTextAt(r.stopBitsIndex())) + ' ' +
                    or_mark(ParityTextAt(r.parityIndex()));
  if (r.textMode()) out += ' ' + w.text;
  return out;
}

std::string Sending(const ScheduleRecord& r) {
  return Seconds(r.replySeconds()) + " x" + std::to_string(r.sendCount());
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    // The rendering holds hexadecimal pairs and printable ASCII only.
    out += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return out;
}

std::string Payload(const ScheduleRecord& r, const ChangeWords& w) {
  if (r.validPayloadLength() == 0) return w.none;
  // Each side is rendered in its own record's text mode, so the same bytes can read differently
  // before and after.
  return Utf8(FormatSendString(r.payload(), r.textMode()));
}

}  // namespace

// A single byte other than 0xFF is enough for the record to count as not erased.
bool IsErased(const ScheduleRecord& record) {
  return std::all_of(std::begin(record.bytes), std::end(record.bytes),
                     [](uint8_t byte) { return byte == 0xFF; });
}

std::vector<std::string> DescribeWrites(int entryNumber, const ScheduleRecord& current,
                                        const ScheduleRecord& wanted,
                                        const std::vector<RecordWrite>& writes,
                                        const ChangeWords& words) {
  std::vector<std::string> lines;
  if (writes.empty()) return lines;
  char label[8];
  // Entry 7 gives "#07 ", five bytes with the NUL, so the buffer has room for the forty entries.
  std::snprintf(label, sizeof label, "#%02d ", entryNumber);
  // One line stands for the whole entry here, however many writes it takes.
  if (IsErased(wanted)) {
    lines.push_back(label + words.erased);
    return lines;
  }
  // An erased entry's bytes mean nothing as values (every flag would read
  // as set): its side of each line just says it was erased.
  const bool wasErased = IsErased(current);
  auto line = [&](const std::string& what, const std::string& before, const std::string& after) {
    lines.push_back(label + what + ' ' + (wasErased ? words.erased : before) + kArrow + after);
  };
  for (const RecordWrite& write : writes) {
    // There is no default case: a RecordChange added later yields no line until it is handled
    // here.
    switch (write.change) {
      case RecordChange::kTimeOfDay:
        // This write can change the weekdays along with the time, so each is compared and named
        // only if it differs: none, one or two lines result. The other cases add their line
        // without comparing.
        if (Time(current) != Time(wanted)) line(words.time, Time(current), Time(wanted));
        if (current.weekdays() != wanted.weekdays())
          line(words.weekdays, Weekdays(current, words), Weekdays(wanted, words));
        break;
      case RecordChange::kWeekdays:
        line(words.weekdays, Weekdays(current, words), Weekdays(wanted, words));
        break;
      case RecordChange::kTrigger:
        line(words.start, Start(current, words), Start(wanted, words));
        break;
      case RecordChange::kAction:
        line(words.action, Action(current, words), Action(wanted, words));
        break;
      case RecordChange::kBaudIndex:
        line(words.baud, Baud(current), Baud(wanted));
        break;
      case RecordChange::kLineFormat:
        line(words.lineFormat, LineFormat(current, words), LineFormat(wanted, words));
        break;
      case RecordChange::kSendControl:
        line(words.sending, Sending(current), Sending(wanted));
        break;
      case RecordChange::kPayload:
        line(words.payload, Payload(current, words), Payload(wanted, words));
        break;
    }
  }
  return lines;
}
