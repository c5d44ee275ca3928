// SPDX-License-Identifier: MIT
// Controller frames: F1 59 <device> <code> <payload...> <checksum> F2.
// The checksum is the sum of bytes 1 .. 3+n, modulo 256, AND 0x7F.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frames {

constexpr uint8_t kStartByte = 0xF1;
constexpr uint8_t kMarker = 0x59;
constexpr uint8_t kEndByte = 0xF2;
constexpr size_t kOverhead = 6;  // start, marker, device, code, checksum, end

// Command codes, utility to controller.
enum Command : uint8_t {
  kCmdFactoryReset = 0x10,
  kCmdProbe = 0x20,
  kCmdRunEntry = 0x22,
  kCmdSetClock = 0x26,
  kCmdReadClock = 0x27,
  kCmdWriteEntry = 0x28,
  kCmdReadEntry = 0x2A,
  kCmdQueryStatus = 0x2C,
};

// Reply codes, controller to utility.
enum Reply : uint8_t {
  kReplyIdent = 0x40,
  kReplyRun = 'A',
  kReplyB = 'B',
  kReplySetClock = 'F',
  kReplyReadClock = 'G',
  kReplyWriteEntry = 'H',
  kReplyI = 'I',
  kReplyEntry = 'J',
  kReplyK = 'K',
  kReplyStatus = 'L',
  kReplyReport = 'O',
  kReplyDeviceByte = 'P',
};

constexpr size_t kIdentLength = 30;
constexpr size_t kClockLength = 13;
constexpr size_t kEntryReplyLength = 71;
constexpr size_t kClockBytes = 7;
constexpr uint8_t kFactoryResetPayload = 0xFF;

// Checksum of bytes [1, length-2) of a frame of `length` bytes.
uint8_t Checksum(const uint8_t* frame, size_t length);

// Total length of a reply with this code, 0 for a code of unknown length.
// 'O' gives its fixed part (7); the caller adds its length byte.
size_t ReplyLength(uint8_t code);

// Builders fill `out` and return the frame length.
// Fixed-size frame: 6 bytes, or 7 with the one payload byte.
size_t BuildFixed(uint8_t* out, uint8_t device, uint8_t code, bool hasPayload = false,
                  uint8_t payload = 0);
// Set-clock frame (13 bytes) from the seven clock bytes.
size_t BuildClock(uint8_t* out, uint8_t device, const uint8_t clock[kClockBytes]);
// Entry-write frame: count + 9 bytes. `out` must hold 73 bytes for count 64.
size_t BuildEntryWrite(uint8_t* out, uint8_t device, uint8_t entry, uint8_t offset, uint8_t count,
                       const uint8_t* bytes);
// Any frame: code and n payload bytes, n + 6 bytes in all. Used by the simulator
// for replies.
size_t BuildFrame(uint8_t* out, uint8_t device, uint8_t code, const uint8_t* payload, size_t n);

// What the scanner found at the front of a receive buffer.
struct ScanResult {
  size_t consume;  // 0 = wait for more bytes, 1 = skip one byte, L = accept a frame
  bool accepted;   // true when `consume` bytes form a whole frame
  uint8_t code;    // the accepted frame's code (byte 3), 0 otherwise
};

ScanResult ScanFrame(const uint8_t* data, size_t available);

}  // namespace frames
