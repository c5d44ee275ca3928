// SPDX-License-Identifier: MIT
// The controller protocol: the link, what the controller last reported
// (identification, clock, the forty schedule entries), every command as a
// send operation, and the decoder of the received bytes, which hands back
// what it decoded.
//
// Everything here runs on the link's owner thread (the user-interface thread
// in the window): the decoder is called from the handler of the receive
// worker's synchronous notice, or under the port's receive lock
// (ReplyArrivedAfterAll), so nothing is appended to the received bytes while
// it parses them in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "controller_link.h"
#include "frames.h"
#include "notify.h"
#include "schedule_record.h"

// One step of the decoder over the received bytes: a reply, or (code 0) a
// run of bytes it skipped.
struct DecodedReply {
  uint8_t code = 0;
  // The entry a 'J' or an 'H' names (frame byte 4); 0 for other replies.
  int entry = 0;
  // The reply was the answer the job in flight waited for, and ended it.
  bool endedJob = false;
  // An 'O' report's data bytes: what the controller received on its ports.
  std::vector<uint8_t> report;
};

class ControllerProtocol {
 public:
  // Year, month, day of the "RTC SET" preset: no valid date has them, and the
  // controller firmware takes them as its preset mark.
  static constexpr uint8_t kRtcPresetMark[3] = {0xFF, 0xFF, 0xFF};

  ControllerProtocol();
  virtual ~ControllerProtocol();
  ControllerProtocol(const ControllerProtocol&) = delete;
  ControllerProtocol& operator=(const ControllerProtocol&) = delete;

  int CreateLink();
  void Disconnect();
  void ResetState();

  int SendProbe();
  // The probe's frame: the identification request, which carries no device
  // byte (it is how the device byte is learnt). The search writes it itself.
  static std::vector<uint8_t> ProbeFrame();
  int SendRunEntry(uint8_t entry, uint32_t replyTimeoutMs);
  int SendFactoryReset();
  int SendSetClock();
  int SendRtcPreset(bool presetMark);
  int SendReadClock();
  int SendWriteEntry(int entry, int offset, int count);
  int SendReadEntry(int entry);
  int SendQueryStatus();

  // The entries (1-40) with a write still queued or unanswered, ascending;
  // none without a link.
  std::vector<int> QueuedWriteEntries() const;

  // Decodes every whole frame the link has received, in order, and skips
  // what lies between (one step, code 0, per run); a frame still arriving
  // waits for its rest.
  std::vector<DecodedReply> ProcessReceived();
  // For the time-out handler, before it acts: drains a batch of what the
  // device holds into the receive queue and decodes the whole queue (bytes
  // the receive worker queued behind the time-out notice included) into
  // `decoded`. True when the job in flight has been answered, or when no
  // link is left: either way the notice must be ignored (no abandoned job,
  // no close, no search step). False: the reply really did not come.
  bool ReplyArrivedAfterAll(std::vector<DecodedReply>* decoded);
  // One scanner step over (data, n): 0 to wait, else the bytes to remove: a
  // whole frame, or whatever lies before the next start byte (all n bytes
  // when none follows), in one skip. The step is added to `decoded`.
  size_t DecodeStep(const uint8_t* data, size_t n, std::vector<DecodedReply>* decoded);

  uint8_t DeviceByte() const { return identReply[2]; }
  bool Identified() const { return identReply[1] == frames::kMarker; }

  // Set-clock payload for a local time: weekday 1 = Sunday.
  static void ClockBytes(const std::tm& local, uint8_t out[frames::kClockBytes]);

  std::unique_ptr<ControllerLink> link;
  int connected = 0;
  uint8_t identReply[frames::kIdentLength] = {};
  uint8_t clockReply[frames::kClockBytes] = {};
  ScheduleRecord schedules[kScheduleCount] = {};
  // Where the notices of the links CreateLink makes go.
  NotifyTarget* notifyTarget = nullptr;

 private:
  int Queue(const uint8_t* frame, size_t length, uint8_t expectedReply);
  void Decode(const uint8_t* frame, size_t length, uint8_t code, DecodedReply* reply);
};
