// SPDX-License-Identifier: MIT
// The reply decoder fed arbitrary received bytes, split into arbitrary chunks
// as the receive worker would hand them over, through a link that is never
// opened (no port, no workers).
//
// Input layout: byte 0 modulo 16 is the number c of chunk-size bytes that
// follow; those c bytes, used in turn, give each chunk's size (value + 1);
// everything after them is the received stream. With c = 0 the whole stream
// arrives at once.
//
// The oracle is an independent pass of the scanner over the whole stream:
// every frame it accepts must show up as one decoded reply, in order, with
// one step for each run of bytes it skips in between (the decoder skips up to
// the next start byte it holds in one step, so where a run breaks depends on
// the chunks), and the controller must end up holding what the accepted
// frames carried.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "controller_protocol.h"
#include "frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// The bytes the link still holds, copied out without taking them.
Bytes Held(ControllerLink& link) {
  Bytes held;
  link.ParseReceived([&held](const uint8_t* data, size_t n) {
    held.assign(data, data + n);
    return size_t{0};
  });
  return held;
}

struct Step {
  uint8_t code;  // 0 for skipped bytes
  int entry;     // the entry byte of a 'J' or an 'H' reply, else 0
  bool operator==(const Step&) const = default;
};

// Back-to-back skips as one: a run of skipped bytes, however it was cut.
std::vector<Step> Merged(const std::vector<Step>& steps) {
  std::vector<Step> out;
  for (const Step& step : steps)
    if (step.code != 0 || out.empty() || out.back().code != 0) out.push_back(step);
  return out;
}

// What the decoder must have done with the whole stream.
struct Expected {
  std::vector<Step> steps;
  size_t consumed = 0;  // the bytes before the frame still arriving
  uint8_t identReply[frames::kIdentLength] = {};
  uint8_t clockReply[frames::kClockBytes] = {};
  uint8_t schedules[kScheduleCount][kScheduleRecordSize] = {};
  std::vector<Bytes> shown;
};

// Framing that every accepted frame has, checked without the scanner's help.
void RequireWellFramed(const uint8_t* frame, size_t length) {
  Require(length >= frames::kOverhead);
  Require(frame[0] == 0xF1 && frame[1] == 0x59 && frame[length - 1] == 0xF2);
  unsigned sum = 0;
  for (size_t i = 1; i < length - 2; ++i) sum += frame[i];
  Require(frame[length - 2] == (sum & 0x7F));
}

void Apply(Expected& out, const uint8_t* frame, size_t length) {
  const uint8_t code = frame[3];
  Step step{code, 0};
  switch (code) {
    case 0x40:
      Require(length == frames::kIdentLength);
      std::memcpy(out.identReply, frame, frames::kIdentLength);
      break;
    case 'F':
    case 'G':
      Require(length == frames::kClockLength);
      std::memcpy(out.clockReply, frame + 4, frames::kClockBytes);
      break;
    case 'J': {
      Require(length == frames::kEntryReplyLength);
      const int k = frame[4];
      step.entry = k;
      if (k >= 1 && k <= kScheduleCount)
        std::memcpy(out.schedules[k - 1], frame + 5, kScheduleRecordSize);
      break;
    }
    case 'H':
      Require(length == 7u);
      step.entry = frame[4];
      break;
    case 'O':
      Require(length == 7u + frame[4]);
      out.shown.emplace_back(frame + 5, frame + 5 + frame[4]);
      break;
    case 'P':
      Require(length == frames::kOverhead);
      out.identReply[2] = frame[2];
      break;
    default: break;
  }
  out.steps.push_back(step);
}

Expected Rescan(const uint8_t* stream, size_t length) {
  // An exact-size heap copy, so ASan stops any read past what has arrived.
  const auto copy = std::make_unique<uint8_t[]>(length);
  if (length) std::memcpy(copy.get(), stream, length);
  Expected out;
  size_t at = 0;
  while (at < length) {
    const frames::ScanResult scan = frames::ScanFrame(copy.get() + at, length - at);
    if (scan.consume == 0) break;
    Require(scan.consume <= length - at);
    if (scan.accepted) {
      RequireWellFramed(copy.get() + at, scan.consume);
      Require(scan.code == copy[at + 3]);
      Apply(out, copy.get() + at, scan.consume);
    } else {
      Require(scan.consume == 1 && scan.code == 0);
      out.steps.push_back(Step{0, 0});
    }
    at += scan.consume;
  }
  out.consumed = at;
  return out;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t sizeCount = std::min<size_t>(data[0] % 16, size - 1);
  const uint8_t* chunkSizes = data + 1;
  const uint8_t* stream = data + 1 + sizeCount;
  const size_t streamLength = size - 1 - sizeCount;

  ControllerProtocol controller;
  Require(controller.CreateLink() == 1);

  std::vector<DecodedReply> decoded;
  size_t fed = 0;
  for (size_t chunk = 0; fed < streamLength; ++chunk) {
    const size_t wanted = sizeCount ? chunkSizes[chunk % sizeCount] + 1u : streamLength;
    const size_t n = std::min(wanted, streamLength - fed);
    controller.link->QueueReceivedForTesting(stream + fed, n);
    fed += n;
    for (DecodedReply& reply : controller.ProcessReceived()) decoded.push_back(std::move(reply));
    Require(controller.link != nullptr);
    // Whatever stays must be the start of a frame still arriving.
    const Bytes held = Held(*controller.link);
    Require(frames::ScanFrame(held.data(), held.size()).consume == 0);
    Require(controller.identReply[1] == 0 || controller.identReply[1] == frames::kMarker);
  }

  const Expected expected = Rescan(stream, streamLength);

  std::vector<Step> noticed;
  std::vector<Bytes> shown;
  for (const DecodedReply& reply : decoded) {
    // Nothing waits for a reply here, so none can have ended a job.
    Require(!reply.endedJob);
    noticed.push_back(Step{reply.code, reply.entry});
    if (reply.code == 'O')
      shown.push_back(reply.report);
    else
      Require(reply.report.empty());
  }
  Require(Merged(noticed) == Merged(expected.steps));

  const size_t rest = streamLength - expected.consumed;
  const Bytes held = Held(*controller.link);
  Require(held.size() == rest);
  Require(SameBytes(held.data(), stream + expected.consumed, rest));

  Require(SameBytes(controller.identReply, expected.identReply, sizeof expected.identReply));
  Require(SameBytes(controller.clockReply, expected.clockReply, sizeof expected.clockReply));
  for (int k = 0; k < kScheduleCount; ++k)
    Require(SameBytes(controller.schedules[k].bytes, expected.schedules[k], kScheduleRecordSize));
  Require(shown == expected.shown);
  return 0;
}
