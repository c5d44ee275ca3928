// SPDX-License-Identifier: MIT
#include "serial_link.h"

#include <poll.h>

#include "debug_trace.h"
#include "link_timing.h"
#include "port_names.h"
#include "port_period.h"

SerialLink::SerialLink()
    : rxDataMessage(RegisterMessage(kRxDataName)),
      rxTimeoutMessage(RegisterMessage(kRxTimeoutName)),
      lineGoneMessage(RegisterMessage(kLineGoneName)),
      quietMessage(RegisterMessage(kLinkQuietName)) {
  rxQueue_.SetLimit(kReceiveQueueLimit);
}

SerialLink::~SerialLink() { ClosePort(); }

std::shared_ptr<PortPeriod> SerialLink::CurrentPeriod() const {
  std::lock_guard<std::mutex> guard(periodLock_);
  return period_;
}

uint64_t SerialLink::generation() const {
  auto period = CurrentPeriod();
  return period ? period->generation : 0;
}

uint64_t SerialLink::engineWakeups() const {
  auto period = CurrentPeriod();
  return period ? period->engineWakeups.load() : 0;
}

bool SerialLink::LineGone() const {
  auto period = CurrentPeriod();
  return period && period->lineGone.load();
}

LineSettings SerialLink::Settings() const {
  return LineSettings{baudRate_.load(), byteSize_.load(), stopBits_.load(), parity_.load()};
}

void SerialLink::SetLineSettings(const LineSettings& settings) {
  baudRate_ = settings.baudRate;
  byteSize_ = settings.byteSize;
  stopBits_ = settings.stopBits;
  parity_ = settings.parity;
}

size_t SerialLink::ParseReceived(const std::function<size_t(const uint8_t*, size_t)>& step) {
  size_t used = 0;
  for (;;) {
    const size_t held = rxQueue_.Length();
    if (held == 0) return used;
    const size_t n = step(rxQueue_.Data(), held);
    if (n == 0) return used;
    used += rxQueue_.Consume(n);
  }
}

std::vector<uint8_t> SerialLink::TakeReceived() {
  std::vector<uint8_t> bytes(rxQueue_.Length());
  bytes.resize(rxQueue_.CopyFront(bytes.data(), bytes.size()));
  rxQueue_.Consume(bytes.size());
  return bytes;
}

int SerialLink::OpenPort(NotifyTarget* target) { return OpenWith(target, nullptr, {}); }

int SerialLink::AdoptPort(NotifyTarget* target, SerialDevice& device,
                          std::span<const uint8_t> received) {
  int result = kCannotOpen;
  if (networkTarget_.IsNetwork())
    lastError_ = "a device is handed over only to a serial target";
  else
    result = OpenWith(target, &device, received);
  // Nothing left to close once taken over; still open when the open failed
  // before that.
  device.Close();
  return result;
}

int SerialLink::OpenWith(NotifyTarget* target, SerialDevice* adopted,
                         std::span<const uint8_t> received) {
  ClosePort();
  if (target) notifyTarget_ = target;
  lastError_.clear();
  lastOpenDenied_ = false;
  unnamedHolder_.reset();

  // No worker of this port runs now (ClosePort joined them, and one left to
  // end by itself touches nothing of the port), so the device may change.
  device_ = networkTarget_.IsNetwork() ? static_cast<LinkDevice*>(&tcpDevice_) : &serialDevice_;

  auto period = std::make_shared<PortPeriod>();
  if (!period->Valid()) {
    lastError_ = "cannot create the wake-up descriptor";
    ClosePort();
    return kEngineFailed;
  }
  {
    std::lock_guard<std::mutex> guard(periodLock_);
    period_ = period;
  }
  if (openCancelled_) period->Stop();
  if (!sendWorker_.Start([this, period] { SendThread(period); }) ||
      !timeoutWorker_.Start([this, period] { TimeoutThread(period); })) {
    lastError_ = "cannot start the engine's workers";
    ClosePort();
    return kEngineFailed;
  }
  const int result = OpenDevice(period, adopted, received);
  if (result != kOpened) {
    ClosePort();
    return result;
  }
  return kOpened;
}

void SerialLink::SetTarget(const LinkTarget& target) {
  if (target.IsNetwork()) {
    networkTarget_ = target;
    portNumber_ = 0;
  } else {
    networkTarget_ = LinkTarget{};
    portNumber_ = target.comPort;
  }
}

LinkTarget SerialLink::Target() const {
  return networkTarget_.IsNetwork() ? networkTarget_ : LinkTarget::Serial(portNumber_);
}

int SerialLink::OpenDevice(const std::shared_ptr<PortPeriod>& period, SerialDevice* adopted,
                           std::span<const uint8_t> received) {
  if (adopted) {
    if (!adopted->IsOpen()) {
      lastError_ = "COM" + std::to_string(portNumber_.load()) + " was not handed over open";
      return kCannotOpen;
    }
    serialDevice_.TakeFrom(*adopted);
  } else if (networkTarget_.IsNetwork()) {
    if (!tcpDevice_.Open(networkTarget_, period->wakeFd,
                         std::chrono::milliseconds(Timing().connectTimeoutMs))) {
      lastError_ = tcpDevice_.error();
      return kCannotOpen;
    }
  } else {
    const std::string path = DevicePathForPort(portNumber_);
    if (path.empty()) {
      lastError_ = "COM" + std::to_string(portNumber_.load()) + " names no device";
      return kCannotOpen;
    }
    if (!serialDevice_.Open(path, walkForHolders_)) {
      lastError_ = serialDevice_.error();
      lastOpenDenied_ = serialDevice_.deniedAccess();
      unnamedHolder_ = serialDevice_.unnamedHolder();
      return kCannotOpen;
    }
  }
  // An adopted device keeps what came after the bytes handed over: it is
  // part of the same conversation.
  if (!adopted) device_->Purge();
  if (!ApplySettings()) {
    lastError_ = device_->error();
    device_->Close();
    return kSettingsRefused;
  }
  if (!received.empty()) QueueReceived(received.data(), received.size());
  isOpen_ = 1;
  LinkDevice* device = device_;
  const int fd = device->fd();
  if (!receiveWorker_.Start([this, period, device, fd] { ReceiveThread(period, device, fd); })) {
    lastError_ = "cannot start the receive worker";
    // OpenPort's ClosePort shuts the device, after any write that saw it open.
    isOpen_ = 0;
    return kReceiverFailed;
  }
  return kOpened;
}

int SerialLink::ApplySettings() { return device_->Apply(Settings()) ? 1 : 0; }

void SerialLink::CancelOpen() {
  openCancelled_ = true;
  // A period made before the flag was set is stopped here; one made after
  // it sees the flag.
  if (auto period = CurrentPeriod()) period->Stop();
}

void SerialLink::ClosePort() {
  JoinFinishedWorkers();
  std::shared_ptr<PortPeriod> period;
  {
    std::lock_guard<std::mutex> guard(periodLock_);
    period.swap(period_);
  }
  isOpen_ = 0;
  if (period) {
    period->Stop();
    // The send worker sleeps in the job queue's wait, which Stop cannot reach.
    txQueue_.WakeWaiters();
  }

  // A worker whose notice is being handled on this very thread cannot end
  // until we return to that handler's caller; it leaves on its own.
  auto finish = [&](LinkWorker& worker, PortPeriod::Notice notice) {
    if (period && period->NoticeHandledOnThisThread(notice))
      worker.Defer();
    else
      worker.Join();
  };
  // Likewise a receive worker may be waiting for the receive lock that this
  // thread holds (a close from inside DrainReceived's callback).
  if (period && period->ReceiveLockHeldOnThisThread())
    receiveWorker_.Defer();
  else
    finish(receiveWorker_, PortPeriod::Notice::kReceive);
  sendWorker_.Join();
  finish(timeoutWorker_, PortPeriod::Notice::kTimeout);

  rxQueue_.Reset();
  txQueue_.Reset();
  // A write from another thread was woken by Stop; wait for it to leave
  // before the descriptor goes, so that no write lands on a closed one or on
  // whatever reuses its number. Writes that come later see the stop and leave.
  std::lock_guard<std::mutex> noWriter(sendLock_);
  ShutDevice();
}

void SerialLink::ShutDevice() {
  if (!device_->IsOpen()) return;
  device_->DropDtr();
  device_->Purge();
  device_->Close();
}

size_t SerialLink::WriteBytes(const uint8_t* data, size_t count) {
  auto period = CurrentPeriod();
  if (!period) return 0;
  // Shared with the send worker, so that a frame and a block never mix; and
  // held against ClosePort's shutting of the device.
  std::lock_guard<std::mutex> hold(sendLock_);
  if (!isOpen_ || period->Stopping()) return 0;
  return WriteWithin(*period, data, count);
}

size_t SerialLink::WriteWithin(const PortPeriod& period, const uint8_t* data, size_t count) {
  using Clock = std::chrono::steady_clock;
  const uint32_t baud = baudRate_;
  const uint32_t msPerByte = baud ? 19200 / baud : 0;
  // A multiplier of 0 (above 19200 bit/s) means no write time-out.
  const Clock::time_point deadline =
      msPerByte == 0 ? Clock::time_point::max()
                     : Clock::now() + std::chrono::milliseconds(uint64_t{msPerByte} * count);
  return device_->Write(data, count, deadline, period.wakeFd);
}

size_t SerialLink::DrainReceived(const std::function<void()>& whileHeld) {
  auto period = CurrentPeriod();
  if (!period) {
    if (whileHeld) whileHeld();
    return 0;
  }
  ReceiveLockGuard hold(*period);
  size_t moved = 0;
  // One batch, as the receive worker takes it: a line that never runs dry
  // must not keep this thread reading.
  if (isOpen_ && !period->Stopping()) {
    uint8_t block[kReadBatch];
    size_t got = 0;
    device_->ReadAvailable(block, sizeof block, &got);
    if (got > 0) moved = QueueReceived(block, got);
  }
  // May close the port or even release it: from here on only the period,
  // which this frame keeps alive, is touched.
  if (whileHeld) whileHeld();
  return moved;
}

size_t SerialLink::QueueReceived(const uint8_t* block, size_t count) {
  if (rxQueue_.Append(block, count) == count) return count;
  DebugTrace("SerialLink: receive queue full (%zu bytes unparsed), %zu received bytes dropped\n",
             rxQueue_.Length(), count);
  return 0;
}

void SerialLink::ReceiveThread(std::shared_ptr<PortPeriod> period, LinkDevice* device, int fd) {
  uint8_t block[kReadBatch];
  bool hungUp = false;
  while (!period->Stopping()) {
    // After a hang-up the device only reports it again and again; wait for
    // the close alone.
    const short events = WaitReadable(hungUp ? -1 : fd, period->wakeFd);
    if (period->Stopping()) break;
    const bool gone = events & (POLLHUP | POLLERR | POLLNVAL);
    NotifyTarget* target = nullptr;
    Message data;
    Message lineGone;
    {
      ReceiveLockGuard hold(*period);
      // The owner may have closed, even released, the port while this
      // worker waited for the lock.
      if (period->Stopping()) break;
      bool hungUpNow = gone;
      if (events & POLLIN) {
        size_t got = 0;
        const auto status = device->ReadAvailable(block, sizeof block, &got);
        // An empty read is no hang-up (the owner may have drained the bytes,
        // and a raw terminal says 0 for nothing); the flags and the errors are.
        hungUpNow = status == LinkDevice::ReadStatus::kHangUp || (got == 0 && gone);
        // Told even when the queue was full and the block dropped: what it
        // holds still waits to be parsed.
        if (got > 0) QueueReceived(block, got);
        if (got > 0 && rxQueue_.Length() > 0)
          data = Message{rxDataMessage, static_cast<uintptr_t>(portNumber_.load()),
                         static_cast<intptr_t>(rxQueue_.Length()), period->generation};
      }
      if (hungUpNow && !hungUp) {
        hungUp = true;
        period->lineGone = true;
        lineGone = Message{lineGoneMessage, static_cast<uintptr_t>(portNumber_.load()), 0,
                           period->generation};
      }
      if (data.id != 0 || lineGone.id != 0) target = notifyTarget_.load();
    }
    // Past the lock only the period and the target are touched: a close
    // from inside DrainReceived's callback leaves this worker to itself.
    if (target && data.id != 0 && !period->DeliverSync(target, data, PortPeriod::Notice::kReceive))
      break;
    // Posted after the data before it was handled, once.
    if (target && lineGone.id != 0 && !period->PostUnlessStopped(target, lineGone)) break;
    if (!period->SleepFor(Timing().receivePauseMs)) break;
  }
}
