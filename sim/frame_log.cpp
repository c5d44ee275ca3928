// SPDX-License-Identifier: MIT
#include "frame_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

// Keeps a timed record of the line's traffic behind one mutex and echoes it to an optional sink.
// Add and AddCommand take the time under that lock and both go through AddLocked, so stored order,
// sink order and time order agree. AddCommand also raises a counter for the command's code and
// wakes WaitForCommands, which tests the counters and not the stored entries. Entries added before
// OpenSink stay in memory but do not reach the sink.
FrameLog::FrameLog() : origin_(std::chrono::steady_clock::now()) {}

FrameLog::~FrameLog() {
  if (ownsSink_) std::fclose(sink_);
}

bool FrameLog::OpenSink(const std::string& path, std::string* error) {
  std::lock_guard lock(mutex_);
  if (path.empty()) return true;
  if (path == "-") {
    sink_ = stderr;
    return true;
  }
  sink_ = std::fopen(path.c_str(), "w");
  if (!sink_) {
    *error = "cannot write log " + path + ": " + std::strerror(errno);
    return false;
  }
  // Only a file opened here is closed by the destructor; stderr must stay open.
  ownsSink_ = true;
  return true;
}

std::string FrameLog::FormatLine(const LoggedFrame& frame) const {
  const double seconds = std::chrono::duration<double>(frame.time - origin_).count();
  char head[32];
  std::snprintf(head, sizeof head, "%.6f %s", seconds,
                frame.bytes.empty()    ? "--"
                : frame.fromController ? "->"
                                       : "<-");
  std::string line = head;
  // A firmware block can be 64 KiB; its head is enough to follow the dialogue.
  constexpr size_t kShownBytes = 300;
  const size_t shown = std::min(frame.bytes.size(), kShownBytes);
  for (size_t i = 0; i < shown; ++i) {
    const uint8_t byte = frame.bytes[i];
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
  }
  if (shown < frame.bytes.size()) line += " ... (" + std::to_string(frame.bytes.size()) + " bytes)";
  if (!frame.note.empty())
    line += frame.bytes.empty() ? " " + frame.note : "  (" + frame.note + ")";
  return line;
}

void FrameLog::AddLocked(LoggedFrame frame) {
  if (sink_) {
    const std::string line = FormatLine(frame) + "\n";
    std::fputs(line.c_str(), sink_);
    std::fflush(sink_);
  }
  frames_.push_back(std::move(frame));
  // Dropping an old entry leaves commandCounts_ alone, so the counts still cover the whole run.
  if (frames_.size() > kCapacity) frames_.pop_front();
}

void FrameLog::Add(bool fromController, std::vector<uint8_t> bytes, std::string note) {
  std::lock_guard lock(mutex_);
  AddLocked({std::chrono::steady_clock::now(), fromController, std::move(bytes), std::move(note)});
}

void FrameLog::AddCommand(std::vector<uint8_t> frame) {
  {
    std::lock_guard lock(mutex_);
    // The code is the fourth byte, 20 in F1 59 00 20 79 F2, so the frame must hold at least four
    // bytes. It is read before the frame is moved away.
    ++commandCounts_[frame[3]];
    AddLocked({std::chrono::steady_clock::now(), false, std::move(frame), {}});
  }
  commandArrived_.notify_all();
}

void FrameLog::AddRawReceived(const uint8_t* data, size_t n) {
  std::lock_guard lock(mutex_);
  raw_.insert(raw_.end(), data, data + n);
}

std::vector<LoggedFrame> FrameLog::Frames() const {
  std::lock_guard lock(mutex_);
  return {frames_.begin(), frames_.end()};
}

std::vector<uint8_t> FrameLog::RawReceived() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

size_t FrameLog::CountCommands(uint8_t code) const {
  std::lock_guard lock(mutex_);
  return commandCounts_[code];
}

bool FrameLog::WaitForCommands(uint8_t code, size_t count,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before any waiting, so commands that came before the call count too.
  // False means the count was still short at the timeout.
  return commandArrived_.wait_for(lock, timeout, [&] { return commandCounts_[code] >= count; });
}

}  // namespace sim
