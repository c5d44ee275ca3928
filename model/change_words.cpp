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

std::string Weekdays(const ScheduleRecord& r, const ChangeWords& w) {
  std::vector<std::string> days;
  for (int day = 0; day < kWeekdayCount; ++day)
    if (r.weekday(day)) days.push_back(w.weekdayNames[day]);
  return Joined(days, w.none);
}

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
  if (r.triggerHalfSeconds() != 0) parts.push_back(w.pulse + ' ' + Seconds(r.pulseSeconds()));
  return Joined(parts, w.none);
}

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

bool AllErased(const uint8_t* begin, const uint8_t* end) {
  return std::all_of(begin, end, [](uint8_t byte) { return byte == 0xFF; });
}

std::string Payload(const ScheduleRecord& r, const ChangeWords& w) {
  // Length 255 over 0xFF bytes is how an erased entry holds its send string.
  if (AllErased(r.bytes + kOffsetPayloadLength, r.bytes + kScheduleRecordSize)) return w.erased;
  if (r.validPayloadLength() == 0) return w.none;
  return Utf8(FormatSendString(r.payload(), r.textMode()));
}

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
struct Field {
  const std::string& what;
  WriteUnit bytes;
  std::string (*tell)(const ScheduleRecord&, const ChangeWords&);
};

std::string TellTime(const ScheduleRecord& r, const ChangeWords&) { return Time(r); }
std::string TellBaud(const ScheduleRecord& r, const ChangeWords&) { return Baud(r); }
std::string TellSending(const ScheduleRecord& r, const ChangeWords&) { return Sending(r); }

// The fields of `write`'s unit, in the order their lines come.
std::vector<Field> FieldsOf(const RecordWrite& write, const ChangeWords& w) {
  const Field weekdays{w.weekdays, {kOffsetWeekdays, 1}, Weekdays};
  switch (write.change) {
    case RecordChange::kTimeOfDay: return {{w.time, {kOffsetHour, 3}, TellTime}, weekdays};
    case RecordChange::kWeekdays: return {weekdays};
    case RecordChange::kTrigger: return {{w.start, write.unit, Start}};
    case RecordChange::kAction: return {{w.action, write.unit, Action}};
    case RecordChange::kBaudIndex: return {{w.baud, write.unit, TellBaud}};
    case RecordChange::kLineFormat: return {{w.lineFormat, write.unit, LineFormat}};
    case RecordChange::kSendControl: return {{w.sending, write.unit, TellSending}};
    case RecordChange::kPayload: return {{w.payload, write.unit, Payload}};
  }
  return {};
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
  char label[8];
  std::snprintf(label, sizeof label, "#%02d ", entryNumber);
  if (IsErased(wanted)) {
    lines.push_back(label + words.erased);
    return lines;
  }
  // An erased entry's bytes mean nothing as values (every flag would read
  // as set): its side of each line just says it was erased.
  const bool wasErased = IsErased(current);
  for (const RecordWrite& write : writes) {
    // A field whose bytes change but whose words stay alike (a bit no
    // control shows, a value no control sets) would make a line that shows
    // no change: the unit's bytes then stand for the whole unit.
    std::vector<std::string> told;
    bool alike = false;
    for (const Field& field : FieldsOf(write, words)) {
      if (WriteUnitBytes(current, field.bytes) == WriteUnitBytes(wanted, field.bytes)) continue;
      const std::string before = field.tell(current, words);
      const std::string after = field.tell(wanted, words);
      alike = alike || before == after;
      told.push_back(label + field.what + ' ' + (wasErased ? words.erased : before) + kArrow +
                     after);
    }
    if (alike || told.empty()) {
      const std::string& what = FieldsOf(write, words).front().what;
      told = {label + what + ' ' + Hex(WriteUnitBytes(current, write.unit)) + kArrow +
              Hex(WriteUnitBytes(wanted, write.unit))};
    }
    lines.insert(lines.end(), told.begin(), told.end());
  }
  return lines;
}

std::vector<std::string> DescribeImport(std::span<const ScheduleRecord, kScheduleCount> current,
                                        std::span<const ScheduleRecord, kScheduleCount> wanted,
                                        const ChangeWords& words) {
  std::vector<std::string> lines;
  for (int k = 1; k <= kScheduleCount; ++k) {
    const ScheduleRecord& from = current[k - 1];
    const ScheduleRecord& to = wanted[k - 1];
    for (std::string& line : DescribeWrites(k, from, to, WritesToMatch(from, to), words))
      lines.push_back(std::move(line));
  }
  return lines;
}
