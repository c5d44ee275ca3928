// The utility's picture of the controller: the link, what the controller
// last reported (identification, clock, the forty schedule entries), every
// command as a send operation, and the decoder of the received bytes.
//
// Everything here runs on the user-interface thread: the decoder is called
// from the handler of the receive worker's synchronous notice, or under the
// port's receive lock (ReplyArrivedAfterAll), so nothing appends to rxQueue
// while it parses in place.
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

// Receives the bytes of each 'O' report (the received-data monitor). It may
// end the link from inside (Disconnect); the decoder reads nothing of the
// frame after handing it over.
class ReceivedDataSink {
 public:
  virtual ~ReceivedDataSink() = default;
  virtual void ShowReceivedData(const uint8_t* data, size_t length) = 0;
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

  void ProcessReceived();
  // For the time-out handler, before it acts: drains a batch of what the
  // device holds into the receive queue and decodes the whole queue (bytes
  // the receive worker queued behind the time-out notice included). True when the job
  // in flight has been answered, or when no link is left (a received-data
  // sink ended it): either way the notice must be ignored: no answered = 1,
  // no close, no search step. False: the reply really did not come.
  bool ReplyArrivedAfterAll();
  // One scanner step over (data, n): 0 to wait, else the bytes to remove: a
  // whole frame, or whatever lies before the next start byte (all n bytes
  // when none follows), in one skip. Its decoded notice carries the code in
  // wParam, the entry number a 'J' or an 'H' names in lParam (else 0), and
  // the link's generation at decode time.
  size_t DecodeStep(const uint8_t* data, size_t n);

  uint8_t DeviceByte() const { return identReply[2]; }
  bool Identified() const { return identReply[1] == frames::kMarker; }

  // Set-clock payload for a local time: weekday 1 = Sunday.
  static void ClockBytes(const std::tm& local, uint8_t out[frames::kClockBytes]);

  std::unique_ptr<ControllerLink> link;
  int connected = 0;
  uint8_t identReply[frames::kIdentLength] = {};
  uint8_t clockReply[frames::kClockBytes] = {};
  ScheduleRecord schedules[kScheduleCount] = {};
  NotifyTarget* notifyWindow = nullptr;
  ReceivedDataSink* receivedDataSink = nullptr;
  const MessageId decodedMessage;

 private:
  int Queue(const uint8_t* frame, size_t length, uint8_t expectedReply);
  void Decode(const uint8_t* frame, size_t length, uint8_t code);
};
