// SPDX-License-Identifier: MIT
// Everything that crossed the simulated line, in order, with the time it did.
// Thread safety: every member may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct LoggedFrame {
  std::chrono::steady_clock::time_point time;
  bool fromController;
  std::vector<uint8_t> bytes;
  // Empty for a plain frame. Otherwise what the entry is: "skipped" bytes that
  // formed no frame, "garbage" sent on purpose, "dropped" (never sent),
  // boot-loader traffic ("boot entry", "boot block", ...), or an event with no
  // bytes ("boot mode ended ...", "hung up").
  std::string note;
};

class FrameLog {
 public:
  // Oldest entries are forgotten past this many, so a long streaming run
  // cannot eat the memory.
  static constexpr size_t kCapacity = 200000;

  FrameLog();
  ~FrameLog();

  // "-" writes to stderr, an empty path nowhere, anything else to that file.
  bool OpenSink(const std::string& path, std::string* error);

  void Add(bool fromController, std::vector<uint8_t> bytes, std::string note = {});
  // A whole command frame: logged and counted under its code.
  void AddCommand(std::vector<uint8_t> frame);
  // Every raw byte read from the line, before any scanning.
  void AddRawReceived(const uint8_t* data, size_t n);

  std::vector<LoggedFrame> Frames() const;
  std::vector<uint8_t> RawReceived() const;
  size_t CountCommands(uint8_t code) const;
  bool WaitForCommands(uint8_t code, size_t count, std::chrono::milliseconds timeout) const;

  // "12.345678 <- F1 59 00 20 79 F2", seconds since the log began.
  std::string FormatLine(const LoggedFrame& frame) const;

 private:
  void AddLocked(LoggedFrame frame);

  const std::chrono::steady_clock::time_point origin_;
  mutable std::mutex mutex_;
  mutable std::condition_variable commandArrived_;
  std::deque<LoggedFrame> frames_;
  std::vector<uint8_t> raw_;
  std::array<size_t, 256> commandCounts_{};
  std::FILE* sink_ = nullptr;
  bool ownsSink_ = false;
};

}  // namespace sim
