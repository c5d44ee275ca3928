// SPDX-License-Identifier: MIT
// What the port needs of the thing it talks through: a serial device over
// termios, or a TCP connection to a serial device server. The port and its
// engine see only this interface.
//
// Thread safety: opening, Apply, Close run on the owner's thread while no
// worker uses the device; ReadAvailable runs under the port's receive lock
// and Write under its send lock, so at most one of each at a time, possibly
// concurrently with each other. Every blocking call also watches a wake
// descriptor, so closing can interrupt it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct LineSettings {
  uint32_t baudRate = 9600;
  uint8_t byteSize = 8;
  uint8_t stopBits = 0;  // 0 = one, 1 = one and a half, 2 = two
  uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space

  bool operator==(const LineSettings&) const = default;
};

class LinkDevice {
 public:
  enum class ReadStatus { kData, kNothing, kHangUp };

  virtual ~LinkDevice() = default;

  virtual bool IsOpen() const = 0;
  // The descriptor the receive worker polls for readability.
  virtual int fd() const = 0;
  // Why the last operation failed, with the system's words.
  virtual const std::string& error() const = 0;
  // The last open failed because the user may not open the device or another
  // program holds it; false for any other failure.
  virtual bool deniedAccess() const = 0;

  // Puts the line at these settings; false (error() says why) when refused.
  virtual bool Apply(const LineSettings& settings) = 0;
  // Discards what was received and not yet read (and, where the device can,
  // what waits to be sent).
  virtual void Purge() = 0;
  // Best effort; not every device has the line.
  virtual void DropDtr() = 0;
  virtual void Close() = 0;

  // Reads what is waiting, at most `capacity` bytes, without blocking.
  // kNothing when nothing waits; kHangUp when the other end is gone for good.
  virtual ReadStatus ReadAvailable(uint8_t* buffer, size_t capacity, size_t* got) = 0;

  // Writes all bytes unless the deadline passes or `wakeFd` becomes readable.
  // A deadline of time_point::max() means no write time-out. Returns the
  // number of bytes the device took.
  virtual size_t Write(const uint8_t* data, size_t count,
                       std::chrono::steady_clock::time_point deadline, int wakeFd) = 0;
};

// Wait for readability of `fd` or `wakeFd` (either may be -1). Returns the
// poll revents of fd, 0 when only the wake descriptor fired.
short WaitReadable(int fd, int wakeFd);

// Milliseconds left until `deadline` (0 when past), -1 for time_point::max().
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

// A write that found `fd` full waits here until it may go on: true when `fd`
// takes bytes again (or a signal broke the wait), false when the deadline
// passed, `wakeFd` (may be -1) became readable, or `fd` failed.
bool WaitWritable(int fd, int wakeFd, std::chrono::steady_clock::time_point deadline);
