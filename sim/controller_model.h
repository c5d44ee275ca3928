// SPDX-License-Identifier: MIT
// The controller as a state machine: identification, forty records and the
// running clock. It turns one command frame into the bytes the controller
// sends back; it does no I/O and takes no lock (its owner serialises calls).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records_file.h"
#include "running_clock.h"
#include "sim_options.h"

namespace sim {

struct Answer {
  enum class Kind {
    kReply,      // framed answer to a command: faults apply
    kResetByte,  // the single foreign byte that follows a factory reset: faults except garbage and
                 // checksum apply
    kReport,     // 'O' or 'P', sent without being asked for: faults do not apply
  };
  Kind kind;
  std::vector<uint8_t> bytes;
};

struct Outcome {
  std::vector<Answer> answers;
  bool recordsChanged = false;
  std::string note;  // why a command was not carried out; empty when it was
};

class ControllerModel {
 public:
  ControllerModel(const Options& options, SteadyTime now);

  // `frame` is a whole command frame as ScanCommand accepted it. Commands other
  // than the probe are carried out only when they carry this controller's
  // device byte or 0 (send mode runs an entry before any identification).
  Outcome Handle(const uint8_t* frame, size_t length, SteadyTime now);

  // 'P': the controller takes a new device byte and says so.
  std::vector<uint8_t> ChangeDeviceByte(uint8_t newDeviceByte);
  // 'O': bytes reported as received on the controller's ports, at most 255.
  std::vector<uint8_t> Report(const std::vector<uint8_t>& data) const;

  RecordTable& Records() { return records_; }
  const RecordTable& Records() const { return records_; }
  ClockBytes Clock(SteadyTime now) const { return clock_.Read(now); }
  uint8_t DeviceByte() const { return deviceByte_; }
  // The firmware the controller identifies itself with.
  void SetVersion(const std::array<uint8_t, 4>& version) { version_ = version; }

  // Entry k at start: weekdays Monday to Friday at k % 24 hours, k * 7 % 60
  // minutes, at the set time while the input is on, "ENTRY kk" as text out of
  // RS232 at 9600 baud. Distinct per entry, so a mixed-up read shows.
  static RecordTable DefaultRecords();
  // What a factory reset leaves: every byte 0, so no trigger and an empty payload.
  static RecordTable FactoryRecords();

 private:
  std::vector<uint8_t> Frame(uint8_t code, const uint8_t* payload, size_t n) const;
  std::vector<uint8_t> Identification() const;
  std::vector<uint8_t> RunAnswer(int entry) const;
  std::vector<uint8_t> EntryPayloadReport(int entry) const;

  std::string name_;
  std::array<uint8_t, 4> version_;
  uint8_t deviceByte_;
  RecordTable records_;
  RunningClock clock_;
};

}  // namespace sim
