// SPDX-License-Identifier: MIT
#include "frames.h"

#include <cstring>

namespace frames {

// Skips the start byte and the last two places, so it works both before and after those are filled
// in. Bytes 59 01 2C sum to 0x86, which gives 06; the mask keeps the result below 0x80, so it can
// never look like a start or end byte.
uint8_t Checksum(const uint8_t* frame, size_t length) {
  unsigned sum = 0;
  for (size_t i = 1; i + 2 < length; ++i) sum += frame[i];
  return static_cast<uint8_t>((sum & 0xFF) & 0x7F);
}

size_t ReplyLength(uint8_t code) {
  switch (code) {
    case kReplyIdent: return kIdentLength;
    case kReplyRun:
    case kReplyB: return 15;
    case kReplySetClock:
    case kReplyReadClock: return kClockLength;
    case kReplyWriteEntry:
    case kReplyI: return 7;
    case kReplyEntry: return kEntryReplyLength;
    case kReplyK: return 6;
    case kReplyStatus: return 11;
    case kReplyReport: return 7;
    case kReplyDeviceByte: return 6;
    default: return 0;
  }
}

size_t BuildFrame(uint8_t* out, uint8_t device, uint8_t code, const uint8_t* payload, size_t n) {
  out[0] = kStartByte;
  out[1] = kMarker;
  out[2] = device;
  out[3] = code;
  if (n) std::memcpy(out + 4, payload, n);
  const size_t length = n + kOverhead;
  // The checksum covers device, code and payload, so it comes after all of them are in place.
  out[length - 2] = Checksum(out, length);
  out[length - 1] = kEndByte;
  return length;
}

size_t BuildFixed(uint8_t* out, uint8_t device, uint8_t code, bool hasPayload, uint8_t payload) {
  return BuildFrame(out, device, code, &payload, hasPayload ? 1 : 0);
}

size_t BuildClock(uint8_t* out, uint8_t device, const uint8_t clock[kClockBytes]) {
  return BuildFrame(out, device, kCmdSetClock, clock, kClockBytes);
}

size_t BuildEntryWrite(uint8_t* out, uint8_t device, uint8_t entry, uint8_t offset, uint8_t count,
                       const uint8_t* bytes) {
  // Sized for the largest count a byte can hold, so the copy below cannot overrun it.
  uint8_t payload[3 + 255];
  payload[0] = entry;
  payload[1] = offset;
  payload[2] = count;
  if (count) std::memcpy(payload + 3, bytes, count);
  return BuildFrame(out, device, kCmdWriteEntry, payload, 3u + count);
}

// Looks only at the front of the data: the caller drops `consume` bytes and scans again until it
// gets 0.
ScanResult ScanFrame(const uint8_t* data, size_t available) {
  constexpr ScanResult kWait{0, false, 0};
  constexpr ScanResult kSkip{1, false, 0};
  if (available == 0) return kWait;
  if (data[0] != kStartByte) return kSkip;
  // Six bytes is the shortest frame, so from here on the code and the byte after it can be read.
  if (available < kOverhead) return kWait;
  if (data[1] != kMarker) return kSkip;
  size_t length = ReplyLength(data[3]);
  if (length == 0) return kSkip;
  // A report whose length byte is 5 is 7 + 5 = 12 bytes long.
  if (data[3] == kReplyReport) length += data[4];
  if (available < length) return kWait;
  // Only one byte is skipped, not the whole length, because a real frame may start inside the
  // rejected bytes.
  if (data[length - 1] != kEndByte) return kSkip;
  if (data[length - 2] != Checksum(data, length)) return kSkip;
  return ScanResult{length, true, data[3]};
}

}  // namespace frames
