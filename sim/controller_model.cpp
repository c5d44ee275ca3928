// SPDX-License-Identifier: MIT
#include "controller_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Turns one command frame into the answers to send back and holds the state they are built from:
// records, clock, name, version and device byte. Handle checks the addressed device, then branches
// on the command code; the helpers before it fill payloads and Frame wraps them. The factory reset
// answer is the exception, a bare byte without a frame. Nothing is saved here: recordsChanged
// tells the caller that the table needs it.
constexpr size_t kPayloadLengthOffset = 13;
constexpr size_t kPayloadOffset = 14;
constexpr size_t kRunAnswerBytes = 9;
constexpr size_t kMaxReportBytes = 255;
constexpr uint8_t kResetAnswerByte = 0x00;

// 'L' content is the controller's own; these read as: clock running, sensor
// input off, contact off, forty entries, no error.
constexpr uint8_t kStatus[5] = {0x01, 0x00, 0x00, kScheduleCount, 0x00};

// Entries are numbered from 1 and the table from 0, so a number from the line has to pass here
// before records_[entry - 1] is formed.
bool IsEntry(int entry) { return entry >= 1 && entry <= kScheduleCount; }

}  // namespace

ControllerModel::ControllerModel(const Options& options, SteadyTime now)
    : name_(options.name),
      version_(options.version),
      deviceByte_(options.deviceByte),
      records_(DefaultRecords()),
      clock_(HostLocalClock(), now) {}

RecordTable ControllerModel::DefaultRecords() {
  RecordTable table{};
  for (int entry = 1; entry <= kScheduleCount; ++entry) {
    uint8_t* r = table[entry - 1].bytes;
    r[0] = 0x3E;                                  // Monday to Friday
    // Entry 30 gets hour 30 % 24 = 6 and minute 210 % 60 = 30. Bytes not set in this loop keep the
    // 0 of the table's initialiser.
    r[1] = static_cast<uint8_t>(entry % 24);      // hour
    r[2] = static_cast<uint8_t>(entry * 7 % 60);  // minute
    r[4] = 0x04;                                  // at the set time while the input is on
    r[5] = 0x01;                                  // RS232
    r[6] = 4;                                     // 9600 baud
    r[7] = 0x80;                                  // 8N1, shown as text
    r[8] = 10;                                    // reply time 1.0 s, sent once
    char text[16];
    const int n = std::snprintf(text, sizeof text, "ENTRY %02d", entry);
    // The text is stored without its terminating zero; this length byte alone marks its end.
    r[kPayloadLengthOffset] = static_cast<uint8_t>(n);
    std::memcpy(r + kPayloadOffset, text, static_cast<size_t>(n));
  }
  return table;
}

RecordTable ControllerModel::FactoryRecords() { return RecordTable{}; }

std::vector<uint8_t> ControllerModel::Frame(uint8_t code, const uint8_t* payload, size_t n) const {
  std::vector<uint8_t> frame(n + frames::kOverhead);
  frames::BuildFrame(frame.data(), deviceByte_, code, payload, n);
  return frame;
}

std::vector<uint8_t> ControllerModel::Identification() const {
  uint8_t payload[frames::kIdentLength - frames::kOverhead] = {};
  // A shorter name is filled up with zeros and a longer one cut, so the version starts at the same
  // offset for both.
  std::memcpy(payload, name_.data(), std::min(name_.size(), kNameCapacity));
  std::memcpy(payload + kNameCapacity, version_.data(), version_.size());
  return Frame(frames::kReplyIdent, payload, sizeof payload);
}

// An entry that does not exist is answered too, with its number and eight zeros.
std::vector<uint8_t> ControllerModel::RunAnswer(int entry) const {
  // 'A' content is the controller's own: the entry and the settings it runs with.
  uint8_t payload[kRunAnswerBytes] = {static_cast<uint8_t>(entry)};
  if (IsEntry(entry)) {
    const uint8_t* r = records_[entry - 1].bytes;
    std::memcpy(payload + 1, r + 4, 5);  // trigger, action, baud, line format, send control
    payload[6] = std::min<uint8_t>(r[kPayloadLengthOffset], kPayloadCapacity);
  }
  return Frame(frames::kReplyRun, payload, sizeof payload);
}

std::vector<uint8_t> ControllerModel::EntryPayloadReport(int entry) const {
  const uint8_t* r = records_[entry - 1].bytes;
  // The entry must have passed IsEntry, as it has in Handle. The stored length can be whatever a
  // write command put there, so the cap keeps the copy inside the payload field.
  const size_t n = std::min<size_t>(r[kPayloadLengthOffset], kPayloadCapacity);
  return Report(std::vector<uint8_t>(r + kPayloadOffset, r + kPayloadOffset + n));
}

std::vector<uint8_t> ControllerModel::Report(const std::vector<uint8_t>& data) const {
  // The count travels in one byte: of 300 bytes the first 255 are reported, with a count of 255.
  const size_t n = std::min(data.size(), kMaxReportBytes);
  std::vector<uint8_t> payload(n + 1);
  payload[0] = static_cast<uint8_t>(n);
  std::copy_n(data.begin(), n, payload.begin() + 1);
  return Frame(frames::kReplyReport, payload.data(), payload.size());
}

std::vector<uint8_t> ControllerModel::ChangeDeviceByte(uint8_t newDeviceByte) {
  // Assigned before Frame reads it, so the report already carries the new byte. Commands with the
  // old one are ignored from here on, apart from the probe.
  deviceByte_ = newDeviceByte;
  return Frame(frames::kReplyDeviceByte, nullptr, 0);
}

// The cases read payload bytes without testing the length, relying on ScanCommand having matched
// it to the command code.
Outcome ControllerModel::Handle(const uint8_t* frame, size_t length, SteadyTime now) {
  Outcome out;
  const uint8_t device = frame[2];
  const uint8_t code = frame[3];
  const uint8_t* payload = frame + 4;
  const size_t payloadLength = length - frames::kOverhead;
  auto reply = [&out](std::vector<uint8_t> bytes) {
    out.answers.push_back({Answer::Kind::kReply, std::move(bytes)});
  };

  if (code != frames::kCmdProbe && device != 0 && device != deviceByte_) {
    out.note = "ignored: device byte is not this controller's";
    return out;
  }
  switch (code) {
    case frames::kCmdProbe: reply(Identification()); break;
    case frames::kCmdReadEntry: {
      const int entry = payload[0];
      if (!IsEntry(entry)) {
        out.note = "ignored: no such entry";
        break;
      }
      uint8_t data[1 + kScheduleRecordSize];
      data[0] = payload[0];
      std::memcpy(data + 1, records_[entry - 1].bytes, kScheduleRecordSize);
      reply(Frame(frames::kReplyEntry, data, sizeof data));
      break;
    }
    case frames::kCmdWriteEntry: {
      const int entry = payload[0];
      const size_t offset = payload[1];
      const size_t count = payload[2];
      // Both values come from single bytes and are added as size_t, so the sum cannot wrap and the
      // copy stays within one record.
      if (IsEntry(entry) && offset + count <= kScheduleRecordSize) {
        std::memcpy(records_[entry - 1].bytes + offset, payload + 3, count);
        // A write of no bytes passes the check but asks for no save.
        out.recordsChanged = count > 0;
      } else {
        out.note = "not applied: outside the record table";
      }
      // A refused write gets the same answer as a stored one; the difference shows in the note.
      reply(Frame(frames::kReplyWriteEntry, payload, 1));
      break;
    }
    case frames::kCmdSetClock: {
      ClockBytes clock;
      std::copy_n(payload, clock.size(), clock.begin());
      clock_.Set(clock, now);
      reply(Frame(frames::kReplySetClock, clock.data(), clock.size()));
      break;
    }
    case frames::kCmdReadClock: {
      const ClockBytes clock = clock_.Read(now);
      reply(Frame(frames::kReplyReadClock, clock.data(), clock.size()));
      break;
    }
    case frames::kCmdQueryStatus:
      reply(Frame(frames::kReplyStatus, kStatus, sizeof kStatus));
      break;
    case frames::kCmdRunEntry: {
      const int entry = payload[0];
      reply(RunAnswer(entry));
      if (IsEntry(entry))
        out.answers.push_back({Answer::Kind::kReport, EntryPayloadReport(entry)});
      else
        out.note = "nothing to run: no such entry";
      break;
    }
    case frames::kCmdFactoryReset:
      if (payloadLength != 1 || payload[0] != frames::kFactoryResetPayload) {
        out.note = "ignored: factory reset without its 0xFF";
        break;
      }
      // Only the table is reset. Device byte, version and clock stay as they are.
      records_ = FactoryRecords();
      out.recordsChanged = true;
      out.answers.push_back({Answer::Kind::kResetByte, {kResetAnswerByte}});
      break;
    default: out.note = "ignored: unknown command"; break;
  }
  return out;
}

}  // namespace sim
