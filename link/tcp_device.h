// SPDX-License-Identifier: MIT
// A TCP connection to a serial device server, raw or with the telnet
// com-port option (RFC 2217), behind the same interface as a serial device.
// The other end closing or resetting the connection reads as a hang-up, as
// a vanished serial device does.
//
// Thread safety: as for every LinkDevice. ReadAvailable may owe the server
// a negotiation answer while a Write is under way on another thread; both
// go through the write lock, and an answer that finds the lock taken, or no
// room in the socket, waits in a small bounded queue that the next Write (or
// read) sends first. The reading side never waits to send an answer; what
// does not fit in that queue is dropped.
//
// Bounds against a hostile server: a read takes one batch; Purge drops only
// what waits when it is called, at most kPurgeLimit bytes; the decoder holds
// a bounded amount (telnet_codec.h); Apply waits at most
// kSettingsAnswerLimit and watches the wake descriptor given to Open.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "link_device.h"
#include "link_target.h"
#include "telnet_codec.h"

class TcpDevice final : public LinkDevice {
 public:
  TcpDevice() = default;
  ~TcpDevice() override { Close(); }
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  // Resolves the host and connects to each of its addresses in turn, each
  // within `connectLimit`, returning early when `wakeFd` becomes readable.
  // False with "host:port: reason" in error() when none took the call.
  // Name resolution itself blocks and cannot be woken. `wakeFd` stays in use
  // (by Apply) until Close.
  bool Open(const LinkTarget& target, int wakeFd, std::chrono::milliseconds connectLimit);
  bool IsOpen() const override { return fd_ >= 0; }
  int fd() const override { return fd_; }
  const std::string& error() const override { return error_; }
  bool deniedAccess() const override { return false; }

  // Raw TCP: nothing to set, the server's port decides. With the com-port
  // option: sends the four settings; the first time after Open it also
  // waits (bounded) for the server's answer to each, matched by command, and
  // fails when one differs or the wake descriptor fires.
  bool Apply(const LineSettings& settings) override;
  // Drops the received bytes that wait in the socket now (at most
  // kPurgeLimit of them).
  void Purge() override;
  // A server has no line to drop for us here.
  void DropDtr() override {}
  void Close() override;

  // One batch: kNothing when it held only telnet commands.
  ReadStatus ReadAvailable(uint8_t* buffer, size_t capacity, size_t* got) override;
  // Done when the kernel took the bytes; with the com-port option the count
  // is of the caller's bytes, not of their escaped form.
  size_t Write(const uint8_t* data, size_t count, std::chrono::steady_clock::time_point deadline,
               int wakeFd) override;

  // How long Apply waits for the server's answers to the settings.
  static constexpr std::chrono::milliseconds kSettingsAnswerLimit{1000};
  static constexpr size_t kPurgeLimit = 64 * 1024;
  static constexpr size_t kMaxPendingAnswers = telnet::kMaxAnswerBytes;

 private:
  bool ConnectTo(const struct addrinfo& address, int wakeFd, std::chrono::milliseconds limit,
                 std::string* why);
  // Sends `bytes` whole unless the deadline passes, the wake descriptor
  // fires or the connection fails; returns how many went. Write lock held.
  size_t SendLocked(const uint8_t* bytes, size_t count,
                    std::chrono::steady_clock::time_point deadline, int wakeFd);
  // Queues the decoder's answers and sends what waits if the write lock is
  // free and the socket has room; never waits.
  void SendAnswers();
  // Sends the queued answers, within the deadline and the wake; true when
  // none is left. Write lock held.
  bool FlushAnswersLocked(std::chrono::steady_clock::time_point deadline, int wakeFd);
  // Reads and decodes one batch; kData with *got 0 when only telnet commands
  // came. `received` (if given) says how many bytes the socket gave.
  ReadStatus ReadDecoded(uint8_t* buffer, size_t capacity, size_t* got, size_t* received = nullptr);

  int fd_ = -1;
  std::string name_;  // "host:port" for messages
  std::string error_;
  bool rfc2217_ = false;
  bool awaitSettingsAnswers_ = false;
  int wakeFd_ = -1;  // the open's, for Apply's waits
  telnet::Decoder decoder_;
  std::mutex writeLock_;
  std::mutex answersLock_;
  std::vector<uint8_t> pendingAnswers_;
};
