// SPDX-License-Identifier: MIT
#include "transmitter.h"

namespace sim {

Transmitter::Transmitter(std::chrono::nanoseconds byteTime, WriteFunction write, FrameLog& log,
                         std::function<void()> hangUp)
    : byteTime_(byteTime), write_(std::move(write)), log_(log), hangUp_(std::move(hangUp)) {
  thread_ = std::thread(&Transmitter::Run, this);
}

Transmitter::~Transmitter() { Stop(); }

void Transmitter::Push(Outgoing item) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
}

bool Transmitter::Idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !busy_;
}

void Transmitter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Transmitter::Run() {
  for (;;) {
    Outgoing item;
    SteadyTime start;
    {
      std::unique_lock lock(mutex_);
      busy_ = false;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      // One line: an answer cannot start before the previous one has left.
      start = byteTime_.count() > 0 ? std::max(item.notBefore, lineFree_) : item.notBefore;
      if (wake_.wait_until(lock, start, [this] { return stopping_.load(); })) return;
    }
    Send(item, start);
    if (item.hangUpAfter) hangUp_();
  }
}

void Transmitter::Send(const Outgoing& item, SteadyTime start) {
  std::vector<uint8_t> bytes;
  for (const Segment& segment : item.segments)
    bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
  if (bytes.empty()) return;

  // Logged as the bytes start out, so that whoever has read them finds them
  // in the log already.
  for (const Segment& segment : item.segments) log_.Add(true, segment.bytes, segment.note);

  bool sent = true;
  if (byteTime_.count() > 0) {
    // Byte i has been on the line for its 10 bit times by start + (i+1) byte times.
    for (size_t i = 0; i < bytes.size() && sent; ++i) {
      SleepUntil(start + byteTime_ * static_cast<long>(i + 1));
      if (stopping_) return;
      sent = write_(&bytes[i], 1);
    }
    lineFree_ = start + byteTime_ * static_cast<long>(bytes.size());
  } else {
    sent = write_(bytes.data(), bytes.size());
  }
  if (!sent)
    log_.Add(true, {}, "the frame above was not sent in full: the line is blocked or gone");
}

}  // namespace sim
