// SPDX-License-Identifier: MIT
// The transaction engine: one job in flight at a time, each holding the line
// until its reply code is decoded or its reply time-out runs out.

#include <cstring>
#include <thread>
#include <vector>

#include "debug_trace.h"
#include "link_timing.h"
#include "port_period.h"
#include "serial_link.h"

int SerialLink::SendFrame(const uint8_t* frame, size_t length, uint32_t expected,
                          uint32_t timeoutMs) {
  TraceSentFrame(frame, length);
  if (expected == 0 && timeoutMs == 0) {
    if (WriteBytes(frame, length) != length) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(Timing().directSendPauseMs));
    return 1;
  }
  if (!isOpen_) return 0;
  // Header and frame go in with one append, so the send worker never meets a
  // job whose frame failed to follow its header.
  std::vector<uint8_t> job(sizeof(TxJobHeader) + length);
  TxJobHeader header{};
  header.baudRate = 0;
  header.byteSize = 8;
  header.stopBits = 0;
  header.parity = 0;
  header.frameLength = static_cast<uint32_t>(length);
  header.replyTimeoutMs = timeoutMs;
  header.expectedCode = expected;
  std::memcpy(job.data(), &header, sizeof header);
  std::memcpy(job.data() + sizeof header, frame, length);
  return txQueue_.Append(job.data(), job.size()) == job.size() ? 1 : 0;
}

std::vector<std::vector<uint8_t>> SerialLink::QueuedFrames() const {
  std::vector<uint8_t> held(txQueue_.Length());
  held.resize(txQueue_.CopyFront(held.data(), held.size()));
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  while (held.size() - at >= sizeof(TxJobHeader)) {
    TxJobHeader header;
    std::memcpy(&header, held.data() + at, sizeof header);
    const size_t begin = at + sizeof header;
    if (held.size() - begin < header.frameLength) break;  // still being appended
    frames.emplace_back(held.begin() + begin, held.begin() + begin + header.frameLength);
    at = begin + header.frameLength;
  }
  return frames;
}

bool SerialLink::MatchReply(uint32_t code) {
  // Nothing in flight: no reply, however it looks, ends a job (a factory
  // reset's job waits for code 0, so the code alone cannot tell).
  if (!awaiting_.load() || code != expectedCode_.load()) return false;
  awaiting_ = false;
  answered_ = 1;
  expectedCode_ = 0;
  if (auto period = CurrentPeriod()) period->replyArrived.Set();
  return true;
}

void SerialLink::SendThread(std::shared_ptr<PortPeriod> period) {
  std::vector<uint8_t> job;
  const auto stopping = [&] { return period->Stopping(); };
  // The queue length at which this worker last found no whole job to write:
  // it sleeps until the queue grows past it (a job, or the rest of one, was
  // appended) or the port closes, so an idle port costs nothing.
  size_t lookedAt = 0;
  while (txQueue_.WaitLongerThan(lookedAt, stopping)) {
    ++period->engineWakeups;
    const size_t held = txQueue_.Length();
    lookedAt = held;
    if (held <= sizeof(TxJobHeader)) continue;
    std::unique_lock<std::mutex> sendLock(sendLock_);
    TxJobHeader header;
    txQueue_.CopyFront(&header, sizeof header);
    const size_t recordLength = sizeof header + header.frameLength;
    job.resize(recordLength);
    // A record still being appended waits for its rest.
    if (held < recordLength || txQueue_.CopyFront(job.data(), recordLength) != recordLength)
      continue;

    // Cleared first and the expected code published last, just before the
    // write: a reply match in between (a stray reply with that code) then
    // counts for this job instead of being erased by its start, and neither
    // a very fast reply nor a very fast time-out can be lost.
    answered_ = 0;
    period->replyArrived.Reset();
    period->jobDone.Reset();
    const LineSettings before = Settings();
    const LineSettings wanted{header.baudRate, header.byteSize, header.stopBits, header.parity};
    const bool switched = header.baudRate != 0 && !(wanted == before);
    if (switched) device_->Apply(wanted);

    replyTimeoutMs_ = header.replyTimeoutMs;
    expectedCode_ = header.expectedCode;
    awaiting_ = true;
    if (afterExpectedCodePublishedForTesting) afterExpectedCodePublishedForTesting();
    WriteWithin(*period, job.data() + sizeof header, header.frameLength);
    if (header.replyTimeoutMs) {
      period->timerStartedAt = std::chrono::steady_clock::now().time_since_epoch().count();
      period->timerStart.Set();
    }
    sendLock.unlock();

    if (header.replyTimeoutMs)
      period->jobDone.Wait();
    else
      period->jobDone.WaitFor(std::chrono::milliseconds(Timing().untimedJobWaitMs));
    // Answered, abandoned or past its wait: the job is no longer in flight,
    // and a late reply ends nothing.
    awaiting_ = false;
    if (period->Stopping()) break;
    if (answered_ || header.replyTimeoutMs == 0) {
      txQueue_.Consume(recordLength);
      // The last job has ended: whoever waits for a quiet link may go on. A
      // job appended meanwhile makes the owner's Busy() true again, which it
      // looks at when the notice arrives.
      if (txQueue_.Length() == 0) {
        if (NotifyTarget* target = notifyTarget_.load())
          target->Post(Message{quietMessage, static_cast<uintptr_t>(portNumber_.load()), 0,
                               period->generation});
      }
    }
    if (switched) device_->Apply(before);

    // Whatever is held now (the next job, or this one again) goes after the
    // pause between jobs.
    lookedAt = 0;
    if (!period->SleepFor(pacingMs_)) break;
  }
}

void SerialLink::TimeoutThread(std::shared_ptr<PortPeriod> period) {
  using Clock = std::chrono::steady_clock;
  while (!period->Stopping()) {
    // Sleeps until a job's timer starts; closing cancels the event.
    period->timerStart.Wait();
    if (period->Stopping()) break;
    ++period->engineWakeups;
    period->timerStart.Reset();
    const Clock::time_point started{Clock::duration{period->timerStartedAt.load()}};
    const bool arrived =
        period->replyArrived.WaitUntil(started + std::chrono::milliseconds(replyTimeoutMs_.load()));
    if (period->Stopping()) break;
    const uint32_t missing = expectedCode_.load();
    NotifyTarget* target = notifyTarget_.load();
    if (!arrived && missing != 0 && target) {
      const Message message{rxTimeoutMessage, static_cast<uintptr_t>(portNumber_.load()),
                            static_cast<intptr_t>(missing), period->generation};
      if (!period->DeliverSync(target, message, PortPeriod::Notice::kTimeout)) break;
    }
    period->jobDone.Set();
    if (!period->SleepFor(Timing().timeoutWorkerPauseMs)) break;
  }
}
