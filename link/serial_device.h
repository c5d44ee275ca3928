// SPDX-License-Identifier: MIT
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
#include <optional>
#include <string>

#include "link_device.h"
#include "port_access.h"

class SerialDevice final : public LinkDevice {
 public:
  SerialDevice() = default;
  ~SerialDevice() override { Close(); }
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens the device for reading and writing, non-blocking, and takes it for
  // this descriptor alone (flock, and TIOCEXCL for other users). False when it
  // does not exist, is no terminal, or is held by someone else; error() says why.
  // The holder of a busy device is named from its lock, and without
  // `walkForHolders` never from a walk over other processes' descriptors:
  // unnamedHolder() then says whether such a walk might name it.
  bool Open(const std::string& path, bool walkForHolders = true);
  bool IsOpen() const override { return fd_ >= 0; }
  int fd() const override { return fd_; }
  const std::string& error() const override { return error_; }
  bool deniedAccess() const override { return deniedAccess_; }
  // After a failed Open: the busy device whose holder it did not name.
  const std::optional<BusyDevice>& unnamedHolder() const { return unnamedHolder_; }

  // Raw mode at these settings, flow control off, re-read to confirm.
  bool Apply(const LineSettings& settings) override;
  // Discards both directions' buffered bytes.
  void Purge() override;
  // Best effort: a pseudo-terminal has no modem lines and answers ENOTTY.
  void DropDtr() override;
  // Restores the settings found at open, releases the lock, closes.
  void Close() override;

  // kHangUp only for the errors of a device that is gone (EIO, ENXIO,
  // ENODEV). A hang-up that reads as 0 bytes (a hung-up terminal) is told by
  // poll's POLLHUP / POLLERR, not here.
  ReadStatus ReadAvailable(uint8_t* buffer, size_t capacity, size_t* got) override;

  // After the bytes are written, waits within the same deadline for the
  // output queue to drain, as a completed serial write does.
  size_t Write(const uint8_t* data, size_t count, std::chrono::steady_clock::time_point deadline,
               int wakeFd) override;
  // Hands the bytes to the driver without waiting, neither for room nor for
  // the line: the bytes it took. A few bytes on a port just opened always
  // fit, and a search asking many ports must not wait for each one's line.
  size_t WriteNow(const uint8_t* data, size_t count);

  // Takes over `other`'s open device as it stands (the settings to restore
  // at close included), closing this one's first; `other` is left closed.
  // Neither may be in use by another thread.
  void TakeFrom(SerialDevice& other);

 private:
  int fd_ = -1;
  bool haveOriginal_ = false;
  termios original_{};
  std::string error_;
  bool deniedAccess_ = false;
  std::optional<BusyDevice> unnamedHolder_;
};
