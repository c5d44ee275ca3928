// SPDX-License-Identifier: MIT
#include "controller_protocol.h"

#include <algorithm>
#include <cstring>

#include "debug_trace.h"
#include "link_timing.h"

// Builds command frames, queues them on the link together with the reply code each one waits for,
// and turns received bytes back into state. The senders return 0 when there is no link, so
// CreateLink has to come first. On the way back, ProcessReceived has the link hand its bytes to
// DecodeStep, which stores what an accepted frame carries in the ident, clock and schedule members
// and then gives the reply code to the link to match against its job. Entry writes take their data
// from the same schedules that entry replies fill.
ControllerProtocol::ControllerProtocol() = default;

ControllerProtocol::~ControllerProtocol() { Disconnect(); }

int ControllerProtocol::CreateLink() {
  Disconnect();
  ResetState();
  // A new link paces at 10 ms (ControllerLink's default).
  auto fresh = std::make_unique<ControllerLink>();
  // The target is set while the link is still local, so `link` never holds one without it.
  fresh->SetNotifyTarget(notifyTarget);
  link = std::move(fresh);
  return 1;
}

void ControllerProtocol::Disconnect() {
  connected = 0;
  if (!link) return;
  // Closed before it is released, so a handler that runs meanwhile finds the
  // port already shut.
  link->ClosePort();
  link.reset();
}

// The schedules are not cleared: entries read over an earlier link stay until new replies
// overwrite them.
void ControllerProtocol::ResetState() {
  connected = 0;
  std::memset(identReply, 0, sizeof identReply);
  std::memset(clockReply, 0, sizeof clockReply);
}

// Each entry is listed once, in rising order: queued writes for entries 7, 3 and 7 give 3 and 7.
// Without a link the list is empty.
std::vector<int> ControllerProtocol::QueuedWriteEntries() const {
  std::vector<int> entries;
  if (!link) return entries;
  // A write frame: start, marker, device, code, entry, offset, count, data...
  for (const std::vector<uint8_t>& frame : link->QueuedFrames())
    if (frame.size() > 4 && frame[3] == frames::kCmdWriteEntry) entries.push_back(frame[4]);
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

// The common way out for frames that use the general reply time-out. An `expectedReply` of 0 means
// that no reply is awaited.
int ControllerProtocol::Queue(const uint8_t* frame, size_t length, uint8_t expectedReply) {
  if (!link) return 0;
  return link->SendFrame(frame, length, expectedReply, Timing().replyTimeoutMs);
}

std::vector<uint8_t> ControllerProtocol::ProbeFrame() {
  uint8_t frame[8];
  // The probe carries 0 as its device byte, where the other commands use DeviceByte().
  const size_t n = frames::BuildFixed(frame, 0, frames::kCmdProbe);
  return std::vector<uint8_t>(frame, frame + n);
}

int ControllerProtocol::SendProbe() {
  const std::vector<uint8_t> frame = ProbeFrame();
  return Queue(frame.data(), frame.size(), frames::kReplyIdent);
}

int ControllerProtocol::SendRunEntry(uint8_t entry, uint32_t replyTimeoutMs) {
  if (!link) return 0;
  uint8_t frame[8];
  const size_t n = frames::BuildFixed(frame, DeviceByte(), frames::kCmdRunEntry, true, entry);
  // A time-out of 0 means the caller does not want to wait, so no reply code is given either. Any
  // other value replaces the general time-out for this frame.
  if (replyTimeoutMs == 0) return link->SendFrame(frame, n, 0, 0);
  return link->SendFrame(frame, n, frames::kReplyRun, replyTimeoutMs);
}

int ControllerProtocol::SendFactoryReset() {
  uint8_t frame[8];
  const size_t n = frames::BuildFixed(frame, DeviceByte(), frames::kCmdFactoryReset, true,
                                      frames::kFactoryResetPayload);
  return Queue(frame, n, 0);
}

// Tuesday 5 March 2024, 09:30:00 becomes 24, 3, 5, 3, 9, 30, 0. The weekday counts from 1 for
// Sunday, one more than in std::tm, and the year must lie in 2000 to 2255 to fit its byte.
void ControllerProtocol::ClockBytes(const std::tm& local, uint8_t out[frames::kClockBytes]) {
  out[0] = static_cast<uint8_t>(local.tm_year + 1900 - 2000);
  out[1] = static_cast<uint8_t>(local.tm_mon + 1);
  out[2] = static_cast<uint8_t>(local.tm_mday);
  out[3] = static_cast<uint8_t>(local.tm_wday + 1);
  out[4] = static_cast<uint8_t>(local.tm_hour);
  out[5] = static_cast<uint8_t>(local.tm_min);
  out[6] = static_cast<uint8_t>(local.tm_sec);
}

int ControllerProtocol::SendSetClock() {
  if (!link) return 0;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  uint8_t clock[frames::kClockBytes];
  ClockBytes(local, clock);
  uint8_t frame[frames::kClockLength];
  const size_t n = frames::BuildClock(frame, DeviceByte(), clock);
  return Queue(frame, n, frames::kReplySetClock);
}

int ControllerProtocol::SendRtcPreset(bool presetMark) {
  // Without the mark, everything is 0 but the weekday, which is 1. The mark, when asked for, is
  // laid over these bytes from the first one on.
  uint8_t clock[frames::kClockBytes] = {0, 0, 0, 1, 0, 0, 0};
  if (presetMark) std::memcpy(clock, kRtcPresetMark, sizeof kRtcPresetMark);
  uint8_t frame[frames::kClockLength];
  const size_t n = frames::BuildClock(frame, DeviceByte(), clock);
  return Queue(frame, n, frames::kReplySetClock);
}

int ControllerProtocol::SendReadClock() {
  uint8_t frame[8];
  const size_t n = frames::BuildFixed(frame, DeviceByte(), frames::kCmdReadClock);
  return Queue(frame, n, frames::kReplyReadClock);
}

// Sends what `schedules` holds at this moment, so the caller must change the record before
// calling. Ranges are checked before the casts to a byte, which would otherwise turn entry 257
// into entry 1.
int ControllerProtocol::SendWriteEntry(int entry, int offset, int count) {
  if (entry < 1 || entry > kScheduleCount) return 0;
  // The bytes come from our copy of the record; never read past its end.
  if (offset < 0 || count < 1 || offset + count > static_cast<int>(kScheduleRecordSize)) return 0;
  uint8_t frame[kScheduleRecordSize + 9];
  const size_t n = frames::BuildEntryWrite(
      frame, DeviceByte(), static_cast<uint8_t>(entry), static_cast<uint8_t>(offset),
      static_cast<uint8_t>(count), schedules[entry - 1].bytes + offset);
  return Queue(frame, n, frames::kReplyWriteEntry);
}

// The reply replaces our whole copy of the entry, including any change made there that has not
// been written yet.
int ControllerProtocol::SendReadEntry(int entry) {
  if (entry < 1 || entry > kScheduleCount) return 0;
  uint8_t frame[8];
  const size_t n = frames::BuildFixed(frame, DeviceByte(), frames::kCmdReadEntry, true,
                                      static_cast<uint8_t>(entry));
  return Queue(frame, n, frames::kReplyEntry);
}

int ControllerProtocol::SendQueryStatus() {
  uint8_t frame[8];
  const size_t n = frames::BuildFixed(frame, DeviceByte(), frames::kCmdQueryStatus);
  return Queue(frame, n, frames::kReplyStatus);
}

std::vector<DecodedReply> ControllerProtocol::ProcessReceived() {
  std::vector<DecodedReply> decoded;
  if (!link) return decoded;
  // DecodeStep tells the link how many bytes it used up, and 0 leaves them for a later call when
  // more have arrived.
  link->ParseReceived(
      [this, &decoded](const uint8_t* data, size_t n) { return DecodeStep(data, n, &decoded); });
  return decoded;
}

// Meant for a time-out notice: true when the awaited reply turns up after all. Whatever is decoded
// on the way is added to the caller's list, so those replies still have to be handled.
bool ControllerProtocol::ReplyArrivedAfterAll(std::vector<DecodedReply>* decoded) {
  if (!link) return true;
  // The reply may have come in time and still be in the kernel, or in the
  // receive queue behind this notice, while this thread was busy.
  link->DrainReceived([this, decoded] {
    std::vector<DecodedReply> more = ProcessReceived();
    decoded->insert(decoded->end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
  });
  // The link is tested again because it may have been released during the drain. With no link left
  // there is nothing to time out, which counts as answered.
  return !link || link->JobAnswered();
}

size_t ControllerProtocol::DecodeStep(const uint8_t* data, size_t n,
                                      std::vector<DecodedReply>* decoded) {
  frames::ScanResult scan = frames::ScanFrame(data, n);
  if (scan.consume == 0) return 0;
  // No frame starts before the next start byte: the scanner would skip the
  // bytes up to it one at a time, so they go in the same step.
  if (!scan.accepted) {
    // With 10 bytes, 1 to consume and the next start byte at index 6, the step takes 6 bytes; with
    // no start byte it takes all 10.
    const void* next = std::memchr(data + scan.consume, frames::kStartByte, n - scan.consume);
    scan.consume = next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - data) : n;
    DecodedReply skipped;
    if (link) skipped.endedJob = link->MatchReply(0);
    // Skipped bytes also give an element, with no code set here, so the caller learns of them and
    // of a job they ended.
    decoded->push_back(std::move(skipped));
    return scan.consume;
  }
  DecodedReply reply;
  reply.code = scan.code;
  // Decoding comes before the match, so the members already hold the new data when the link learns
  // that the reply is in.
  Decode(data, scan.consume, scan.code, &reply);
  if (link) reply.endedJob = link->MatchReply(scan.code);
  decoded->push_back(std::move(reply));
  return scan.consume;
}

void ControllerProtocol::Decode(const uint8_t* frame, size_t length, uint8_t code,
                                DecodedReply* reply) {
  TraceReceivedFrame(frame, length);
  switch (code) {
    // The frame is kept from its start byte on, which puts the device byte at index 2, the place
    // that a device byte reply updates below.
    case frames::kReplyIdent: std::memcpy(identReply, frame, frames::kIdentLength); break;
    case frames::kReplySetClock:
    case frames::kReplyReadClock: std::memcpy(clockReply, frame + 4, frames::kClockBytes); break;
    case frames::kReplyEntry: {
      const int k = frame[4];
      // The entry number is reported even when it is out of range; only the copy into the
      // schedules is held back.
      reply->entry = k;
      if (k >= 1 && k <= kScheduleCount)
        std::memcpy(schedules[k - 1].bytes, frame + 5, kScheduleRecordSize);
      break;
    }
    case frames::kReplyWriteEntry: reply->entry = frame[4]; break;
    // Byte 4 is the length of the text: a 3 there takes bytes 5 to 7. It is not checked against
    // `length` here, so the scanner must have accepted the frame as whole.
    case frames::kReplyReport: reply->report.assign(frame + 5, frame + 5 + frame[4]); break;
    case frames::kReplyDeviceByte: identReply[2] = frame[2]; break;
    default: break;
  }
}
