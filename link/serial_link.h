// SPDX-License-Identifier: MIT
// One COM port, or a serial device server on the network (SetTarget): open,
// configure, receive into a queue and announce, write. Which of the two it
// is matters only to OpenDevice; everything else goes through LinkDevice.
// It also carries the transaction engine (serial_link_engine.cpp): the job
// queue, the send and time-out workers and their events.
//
// Threads and what they share:
// - Owner thread (the session's thread): OpenPort, ClosePort, SendFrame,
//   MatchReply, AbandonJob, DrainReceived, ParseReceived, TakeReceived, and
//   the handlers of the notices, which consume the received bytes.
// - WriteBytes may run on any thread. It holds the send lock for the whole
//   write, as the send worker does for each job, so a frame never lands inside
//   a block nor a block inside a frame; a write waits for the one in progress.
//   The lock is not fair: a thread that writes back to back, without a pause
//   between its writes, holds queued frames back until it stops. Having the
//   lock it returns 0 when the port is closed or closing. A write in progress
//   is woken by ClosePort and returns the bytes taken so far.
// - Receive worker: reads the device (one batch of at most kReadBatch bytes
//   a pass) and appends to the receive queue under the period's receive lock,
//   releases it, then sends RWM_SERIALPORT__RXDATA and waits until it is
//   handled, so the handler may parse the queue in place. The queue holds at
//   most kReceiveQueueLimit bytes; a batch that does not fit is dropped.
//   DrainReceived takes the same lock to read the device itself and to parse
//   the queue in place outside that handler (the time-out handler).
// - Send worker: the only consumer of the job queue; holds the send lock from
//   taking a job until it is written and its timer started. Sleeps in the
//   queue's WaitLongerThan until a job (or the rest of one) is appended or the
//   port closes, and pauses pacingMs after each job. When the last job it
//   held has ended it posts the quiet notice.
//   When it sees the other end hang up for good (the device vanished: EIO,
//   POLLHUP; a server closed or reset the connection) it sets LineGone and
//   posts RWM_SERIALPORT__LINEGONE once, after the data before it was
//   handled, and then waits for the close alone.
// - Time-out worker: sleeps until a job's timer starts or the port closes;
//   times the job's reply wait; sends RWM_SERIALPORT__RXTIMEOUT and waits
//   until it is handled.
// - Both queues carry their own locks. Shared flags are atomics: the answered
//   flag and the awaited code are written on the owner thread (MatchReply,
//   AbandonJob) and by the send worker, which clears the flag and the job's
//   events first and publishes the reply time-out and the awaited code last,
//   just before each write; the time-out worker only reads them.
// - generation(), engineWakeups(), IsOpen, Busy, AwaitedReply and JobAnswered
//   may be asked from any thread.
// Closing: ClosePort stops the open period (see port_period.h), wakes the
// send worker's wait on the job queue and joins every worker, except one whose
// notice is being handled on the calling thread (closing from inside that
// handler), and except the receive worker when the calling thread holds the
// receive lock (closing from inside DrainReceived's callback, where that
// worker may be waiting for the lock). Such a worker is left to end by
// itself once the handler returns or the lock is released, touching nothing
// of the port. Last it takes the send lock, so a write still leaving (woken
// by the stop) is out before the device is shut. Nothing done under the send
// lock waits for a handler or for the receive lock (the send worker's test
// seam aside), and every such write
// watches the stop, so ClosePort and the destructor may run inside either
// handler and inside DrainReceived's callback without deadlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "byte_queue.h"
#include "link_target.h"
#include "notify.h"
#include "serial_device.h"
#include "tcp_device.h"
#include "worker_reaper.h"

struct PortPeriod;

// One queued transmission as it lies in the job queue: this header, then the frame.
struct TxJobHeader {
  uint32_t baudRate;  // 0 = the port's current settings
  uint8_t byteSize;
  uint8_t stopBits;
  uint8_t parity;
  uint8_t reserved;
  uint32_t frameLength;
  uint32_t replyTimeoutMs;
  uint32_t expectedCode;
};
static_assert(sizeof(TxJobHeader) == 20);

class SerialLink {
 public:
  // OpenPort results.
  static constexpr int kOpened = 1;
  static constexpr int kCannotOpen = -1;
  static constexpr int kSettingsRefused = -2;
  static constexpr int kReceiverFailed = -3;
  static constexpr int kEngineFailed = -4;

  // The most a read takes from the device at once.
  static constexpr size_t kReadBatch = 1024;
  // The most the receive queue holds. The longest frame is 262 bytes, so a queue this
  // full is a line that sends faster than anything parses it (a flood of
  // noise); what comes on top is dropped, not kept.
  static constexpr size_t kReceiveQueueLimit = 64 * 1024;

  SerialLink();
  virtual ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens the link target (COM `portNumber` unless a network target was
  // set) at the line settings below; a null notify target keeps the one set
  // before. Any result but kOpened leaves the port closed. A network target
  // may block here for name resolution and up to the connect time-out.
  int OpenPort(NotifyTarget* target);
  // OpenPort for the serial target set, with a device that is open already
  // (the search's winner) instead of opening its path: takes `device` over
  // and keeps what came on it, `received`, at the front of the receive queue
  // for the owner to decode (DrainReceived: no notice announces it). Any
  // result but kOpened leaves the port and `device` closed.
  int AdoptPort(NotifyTarget* target, SerialDevice& device, std::span<const uint8_t> received);
  // Owner thread, while closed. A serial target sets portNumber; a network
  // target sets it to 0, which its notices then carry.
  void SetTarget(const LinkTarget& target);
  // The target the next OpenPort opens: the network target set, or COM
  // `portNumber`.
  LinkTarget Target() const;
  // Any thread, while another runs OpenPort: wakes a connect in progress, or
  // one that has not begun yet, so that OpenPort fails soon (name resolution
  // cannot be woken). Its owner closes the port once OpenPort returned. For
  // good: every later open of this port fails too (the window makes a fresh
  // link for each connection).
  void CancelOpen();
  // Always succeeds; harmless on a closed port. Queued jobs are dropped.
  void ClosePort();
  // Any thread. Blocks until the device took the bytes, the write time-out
  // (19200 / baudRate ms per byte) ran out or the port closed; returns the
  // bytes taken, 0 when the port is not open or is closing.
  size_t WriteBytes(const uint8_t* data, size_t count);
  // Programs the line settings into the open device; nonzero on success.
  int ApplySettings();

  // Direct when expectedCode and replyTimeoutMs are both 0 (written now,
  // then a 10 ms pause); otherwise queued as a job. 1 on success.
  int SendFrame(const uint8_t* frame, size_t length, uint32_t expectedCode,
                uint32_t replyTimeoutMs);
  // Owner thread: the frames of the jobs still queued, the one in flight
  // first (a job leaves the queue once answered).
  std::vector<std::vector<uint8_t>> QueuedFrames() const;
  // The decoder's reply match, once per scanner step (code 0 for skipped
  // bytes, which is what a factory reset's job waits for: the controller
  // answers it with one bare byte). True when `code` was the answer the job
  // in flight waited for.
  bool MatchReply(uint32_t code);

  // Owner thread. Under the receive lock, which the receive worker holds
  // around its own read and append: moves one batch (at most kReadBatch
  // bytes) of what the device holds now into the receive queue, then runs `whileHeld`
  // (if any) still holding it, so that it may parse the queue in place. Returns
  // the bytes moved. On a closed port it only runs `whileHeld`. `whileHeld`
  // may close or release the port.
  size_t DrainReceived(const std::function<void()>& whileHeld);

  // The current open period's generation, 0 while closed. Every OpenPort
  // starts a new one, never used before in this process; the port's notices
  // carry theirs in Message::generation.
  uint64_t generation() const;
  // How often the send and time-out workers have woken to look for work in
  // the current open period (0 while closed): an open idle port adds nothing.
  uint64_t engineWakeups() const;
  // Any thread. The line of the current open period went away: the device
  // vanished or the server hung up. Nothing more will come on it; the owner
  // learns it at once from the line-gone notice and closes the port. False
  // while closed.
  bool LineGone() const;

  // Why the last OpenPort failed, with the system's words; a network
  // target's names host:port.
  const std::string& lastError() const { return lastError_; }
  // The last OpenPort failed because the user may not open the device or
  // another program holds it (lastError says which and what to do).
  bool lastOpenDenied() const { return lastOpenDenied_; }
  // The busy device whose holder the last OpenPort did not name (see
  // walkForHolders); none otherwise.
  const std::optional<BusyDevice>& unnamedHolder() const { return unnamedHolder_; }

  // --- configuration: owner thread, while closed ---
  // The COM port of a serial target, 0 for a network target; its notices
  // carry it in wParam.
  int PortNumber() const { return portNumber_.load(); }
  LineSettings Settings() const;
  void SetLineSettings(const LineSettings& settings);
  // The engine's pause after every job.
  void SetPacing(unsigned ms) { pacingMs_ = ms; }
  // Where the notices go; OpenPort may also set it.
  void SetNotifyTarget(NotifyTarget* target) { notifyTarget_ = target; }
  NotifyTarget* notifyTarget() const { return notifyTarget_.load(); }
  // Whether a busy device's holder that its lock does not name is looked for
  // by walking every process's descriptors, for up to the timing's
  // holderWalkMs. A window's thread must not: the window leaves it off and
  // walks on a thread of its own.
  void SetWalkForHolders(bool walk) { walkForHolders_ = walk; }

  // --- state: any thread ---
  bool IsOpen() const { return isOpen_.load() != 0; }
  // A job is queued or in flight: a job stays queued until its answer came
  // or its wait ran out, so false means every command was sent and answered.
  bool Busy() const { return IsOpen() && txQueue_.Length() != 0; }
  // The reply code the job in flight waits for; 0 when none does.
  uint32_t AwaitedReply() const { return awaiting_.load() ? expectedCode_.load() : 0; }
  // The job in flight has had its answer (MatchReply).
  bool JobAnswered() const { return answered_.load() != 0; }
  // Owner thread, from the time-out notice's handler: the job in flight ends
  // as if answered; the send worker drops it and goes on.
  void AbandonJob() {
    awaiting_ = false;
    answered_ = 1;
  }

  // --- received bytes: owner thread, in the receive notice's handler or
  // inside DrainReceived, where the receive worker appends nothing ---
  size_t ReceivedLength() const { return rxQueue_.Length(); }
  // Runs `step` over the bytes held, removing what each call says it used,
  // until a call uses nothing or nothing is left. Returns the bytes used.
  size_t ParseReceived(const std::function<size_t(const uint8_t* data, size_t n)>& step);
  // Removes and returns everything held.
  std::vector<uint8_t> TakeReceived();
  // Test seam, nothing else may set it: run by the send worker right after
  // it published a job's expected code, just before the write. Set only
  // while the port is closed.
  std::function<void()> afterExpectedCodePublishedForTesting;
  // Test seams: bytes as if received, for handlers driven without a device;
  // raw bytes into the job queue (a job's header without its frame yet); a
  // job in flight that waits for `code`.
  void QueueReceivedForTesting(const void* data, size_t count) { rxQueue_.Append(data, count); }
  void AppendToJobQueueForTesting(const void* data, size_t count) { txQueue_.Append(data, count); }
  void AwaitReplyForTesting(uint32_t code) {
    answered_ = 0;
    expectedCode_ = code;
    awaiting_ = true;
  }
  const MessageId rxDataMessage;
  const MessageId rxTimeoutMessage;
  // Posted, not awaited: wParam portNumber, lParam 0, the period's generation.
  const MessageId lineGoneMessage;
  // Posted, not awaited, by the send worker when the last job it held has
  // ended: nothing is queued or in flight. wParam portNumber, the period's
  // generation.
  const MessageId quietMessage;

 private:
  int OpenWith(NotifyTarget* target, SerialDevice* adopted, std::span<const uint8_t> received);
  int OpenDevice(const std::shared_ptr<PortPeriod>& period, SerialDevice* adopted,
                 std::span<const uint8_t> received);
  // Drops DTR, discards both directions and closes the device, if open.
  void ShutDevice();
  std::shared_ptr<PortPeriod> CurrentPeriod() const;
  size_t WriteWithin(const PortPeriod& period, const uint8_t* data, size_t count);
  // Appends a received block to the receive queue; a block that does not fit under its
  // limit is dropped, with a trace line. Returns the bytes queued.
  size_t QueueReceived(const uint8_t* block, size_t count);

  // `fd` is read here, on the owner thread: a worker left to end by itself
  // must not race the close that rewrites the device's descriptor.
  void ReceiveThread(std::shared_ptr<PortPeriod> period, LinkDevice* device, int fd);
  void SendThread(std::shared_ptr<PortPeriod> period);
  void TimeoutThread(std::shared_ptr<PortPeriod> period);

  std::mutex sendLock_;
  SerialDevice serialDevice_;
  TcpDevice tcpDevice_;
  // The one of the two in use; chosen by OpenPort before any worker starts.
  LinkDevice* device_ = &serialDevice_;
  LinkTarget networkTarget_;  // host empty: the target is COM portNumber
  mutable std::mutex periodLock_;
  std::shared_ptr<PortPeriod> period_;
  LinkWorker sendWorker_;
  LinkWorker timeoutWorker_;
  LinkWorker receiveWorker_;
  std::string lastError_;
  bool lastOpenDenied_ = false;
  std::optional<BusyDevice> unnamedHolder_;
  std::atomic<bool> openCancelled_{false};

  std::atomic<int> portNumber_{1};
  // Set by the owner before OpenPort; atomics because a worker of a port
  // still closing may read them meanwhile.
  std::atomic<uint32_t> baudRate_{9600};
  std::atomic<uint8_t> byteSize_{8};
  std::atomic<uint8_t> stopBits_{0};
  std::atomic<uint8_t> parity_{0};
  ByteQueue rxQueue_;
  std::atomic<int> answered_{0};
  ByteQueue txQueue_;
  std::atomic<uint32_t> expectedCode_{0};
  // A job is in flight and its answer has not come: set with expectedCode_
  // just before the write, cleared by the match, by AbandonJob and when the
  // send worker stops waiting for the job.
  std::atomic<bool> awaiting_{false};
  std::atomic<uint32_t> replyTimeoutMs_{0};
  std::atomic<uint32_t> pacingMs_{100};
  std::atomic<NotifyTarget*> notifyTarget_{nullptr};
  std::atomic<int> isOpen_{0};
  std::atomic<bool> walkForHolders_{true};
};
