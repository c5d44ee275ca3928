// The termios layer: one open serial device, exclusively held.
//
// Thread safety: Open, Apply, Close run on the owner's thread while no worker
// uses the descriptor; Read and Write may run on workers in between. Every
// blocking call also watches a wake descriptor, so closing can interrupt it.
#pragma once

#include <termios.h>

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

class SerialDevice {
 public:
  enum class ReadStatus { kData, kNothing, kHangUp };

  SerialDevice() = default;
  ~SerialDevice() { Close(); }
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens the device for reading and writing, non-blocking, and takes it for
  // this descriptor alone (flock, and TIOCEXCL for other users). False when it
  // does not exist, is no terminal, or is held by someone else; error() says why.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // The access problem of the last failed Open: the user may not open the
  // device, or another program holds it; false for any other failure.
  bool deniedAccess() const { return deniedAccess_; }

  // Raw mode at these settings, flow control off, re-read to confirm.
  bool Apply(const LineSettings& settings);
  // Discards both directions' buffered bytes.
  void Purge();
  // Best effort: a pseudo-terminal has no modem lines and answers ENOTTY.
  void DropDtr();
  // Restores the settings found at open, releases the lock, closes.
  void Close();

  // Reads what is waiting, at most `capacity` bytes, without blocking.
  // kNothing when nothing waits; kHangUp only for the errors of a device that
  // is gone (EIO, ENXIO, ENODEV). A hang-up that reads as 0 bytes (a hung-up
  // terminal) is told by poll's POLLHUP / POLLERR, not here.
  ReadStatus ReadAvailable(uint8_t* buffer, size_t capacity, size_t* got);

  // Writes all bytes unless the deadline passes or `wakeFd` becomes readable;
  // then waits, within the same deadline, for the output queue to drain. A
  // deadline of time_point::max() means no write time-out. Returns the number
  // of bytes the device took.
  size_t Write(const uint8_t* data, size_t count, std::chrono::steady_clock::time_point deadline,
               int wakeFd);

 private:
  int fd_ = -1;
  bool haveOriginal_ = false;
  termios original_{};
  std::string error_;
  bool deniedAccess_ = false;
};

// Wait for readability of `fd` or `wakeFd` (either may be -1). Returns the
// poll revents of fd, 0 when only the wake descriptor fired.
short WaitReadable(int fd, int wakeFd);
