// SPDX-License-Identifier: MIT
#include "port_sweep.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "debug_trace.h"
#include "frames.h"
#include "port_names.h"

using Clock = std::chrono::steady_clock;

namespace {
// The most a round reads from one port: far more than a reply frame.
constexpr size_t kReadBatch = 256;
}  // namespace

struct PortSweep::Port {
  PortProgress info;
  std::string path;  // what opening COM<n> opens, resolved on the owner's thread
  std::unique_ptr<SerialDevice> device;
  Clock::time_point deadline;
  std::vector<uint8_t> buffer;  // received, not yet scanned
};

PortSweep::PortSweep(Request request) : request_(std::move(request)) {
  // Resolved here: the port directory comes from the environment, which
  // only the owner's thread may read while tests change it.
  ports_.resize(request_.ports.size());
  for (size_t i = 0; i < ports_.size(); ++i) {
    ports_[i].info.port = request_.ports[i];
    ports_[i].path = DevicePathForPort(request_.ports[i]);
  }
  for (const Port& port : ports_) progress_.ports.push_back(port.info);
}

PortSweep::~PortSweep() {
  Stop();
  worker_.Join();
  // The winner's device, if nobody took it, closes with its Port.
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool PortSweep::Start(std::function<void()> changed) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  changed_ = std::move(changed);
  return worker_.Start([this] { Run(); });
}

void PortSweep::Stop() {
  stop_ = true;
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  // A full counter still wakes the worker; nothing else can fail here.
  [[maybe_unused]] const ssize_t ignored = write(wakeFd_, &one, sizeof one);
}

PortSweep::Progress PortSweep::CurrentProgress() const {
  std::lock_guard<std::mutex> guard(lock_);
  return progress_;
}

std::optional<PortSweep::Winner> PortSweep::TakeWinner() {
  worker_.Join();
  // The worker has ended: its ports are this thread's now.
  int winner = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    winner = progress_.winner;
  }
  for (Port& port : ports_) {
    if (winner == 0 || port.info.port != winner || !port.device || !port.device->IsOpen()) continue;
    Winner taken;
    taken.port = port.info.port;
    taken.device = std::move(port.device);
    taken.received = std::move(port.buffer);
    return taken;
  }
  return std::nullopt;
}

size_t PortSweep::Decide(const std::vector<PortState>& states) {
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] == PortState::kAnswered) return i;
    if (states[i] == PortState::kWaiting || states[i] == PortState::kAsking) return kUndecided;
  }
  return states.size();
}

void PortSweep::Run() {
  const int width = std::clamp(request_.portsAtOnce, 1, kMostPortsAtOnce);
  size_t next = 0;  // the next port to open, in order
  std::vector<pollfd> fds;
  std::vector<Port*> polled;
  std::vector<PortState> states(ports_.size());
  size_t decision = kUndecided;
  while (!stop_) {
    bool changed = false;
    // Ports hold their slot while asking and once answered; a settled one
    // gives it to the next port in order at once.
    int held = 0;
    for (const Port& port : ports_)
      if (port.info.state == PortState::kAsking || port.info.state == PortState::kAnswered) ++held;
    while (next < ports_.size() && held < width && !stop_) {
      OpenAndAsk(ports_[next++]);
      if (ports_[next - 1].info.state == PortState::kAsking) ++held;
      changed = true;
    }
    const Clock::time_point now = Clock::now();
    for (Port& port : ports_) {
      if (port.info.state == PortState::kAsking && now >= port.deadline) {
        Settle(port, PortState::kSilent);
        changed = true;
      }
    }
    for (size_t i = 0; i < ports_.size(); ++i) states[i] = ports_[i].info.state;
    decision = Decide(states);
    if (decision != kUndecided || stop_) break;
    if (changed) Publish(false, 0);

    fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
    polled.clear();
    Clock::time_point nearest = Clock::time_point::max();
    for (Port& port : ports_) {
      if (port.info.state != PortState::kAsking) continue;
      fds.push_back(pollfd{port.device->fd(), POLLIN, 0});
      polled.push_back(&port);
      nearest = std::min(nearest, port.deadline);
    }
    // Rounded up, so that the deadline has passed when poll returns.
    int waitMs = 0;
    if (nearest != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
      waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) {
      // Nothing can be waited for: every port still asking is given up.
      const std::string why = std::string("poll: ") + std::strerror(errno);
      for (Port* port : polled) {
        port->info.problem = why;
        Settle(*port, PortState::kGone);
      }
      continue;
    }
    if (ready <= 0) continue;
    if (fds[0].revents) {
      uint64_t count;
      [[maybe_unused]] const ssize_t ignored = read(wakeFd_, &count, sizeof count);
    }
    for (size_t i = 0; i < polled.size(); ++i)
      if (fds[i + 1].revents) ReadReply(*polled[i], fds[i + 1].revents);
  }

  // Every port but the winner's closes now, before anyone hears of the end.
  const bool decided = !stop_ && decision != kUndecided;
  const int winner = decided && decision < ports_.size() ? ports_[decision].info.port : 0;
  for (Port& port : ports_) {
    if (port.info.port == winner) continue;
    if (port.info.state == PortState::kAsking) Settle(port, PortState::kPassedOver);
    if (port.info.state == PortState::kAnswered) Settle(port, PortState::kPassedOver);
  }
  Publish(true, winner);
}

void PortSweep::OpenAndAsk(Port& port) {
  PortProgress& info = port.info;
  if (port.path.empty()) {
    info.state = PortState::kNotOpened;
    info.problem = "COM" + std::to_string(info.port) + " names no device";
    return;
  }
  auto device = std::make_unique<SerialDevice>();
  // The holder of a busy port is named from its lock here; a walk over
  // every process, which may take long, is its owner's business.
  if (!device->Open(port.path, false)) {
    info.state = PortState::kNotOpened;
    info.problem = device->error();
    info.denied = device->deniedAccess();
    info.unnamedHolder = device->unnamedHolder();
    return;
  }
  device->Purge();
  if (!device->Apply(request_.line)) {
    info.state = PortState::kNotOpened;
    info.problem = device->error();
    device->Close();
    return;
  }
  if (device->WriteNow(request_.frame.data(), request_.frame.size()) != request_.frame.size()) {
    info.state = PortState::kGone;
    info.problem = "the port did not take the request";
    device->Purge();
    device->Close();
    return;
  }
  TraceSentFrame(request_.frame.data(), request_.frame.size());
  // The reply time counts from the frame's end on the line, as for a
  // command of the link, which waits for its frame to leave first.
  const unsigned baud = request_.line.baudRate ? request_.line.baudRate : 9600;
  const auto onTheLine =
      std::chrono::milliseconds((request_.frame.size() * 10 * 1000 + baud - 1) / baud);
  port.deadline = Clock::now() + onTheLine + std::chrono::milliseconds(request_.replyTimeoutMs);
  port.device = std::move(device);
  info.state = PortState::kAsking;
}

void PortSweep::ReadReply(Port& port, short events) {
  uint8_t block[kReadBatch];
  size_t got = 0;
  LinkDevice::ReadStatus status = LinkDevice::ReadStatus::kNothing;
  if (events & POLLIN) status = port.device->ReadAvailable(block, sizeof block, &got);
  if (got > 0) {
    if (port.buffer.size() + got > kReplyBufferLimit) {
      const size_t drop =
          std::min(port.buffer.size(), port.buffer.size() + got - kReplyBufferLimit);
      port.buffer.erase(port.buffer.begin(), port.buffer.begin() + static_cast<ptrdiff_t>(drop));
    }
    port.buffer.insert(port.buffer.end(), block, block + got);
  }
  // The scanner's steps: a frame that is not the awaited reply is passed
  // over, and the bytes before the next start byte go in one step.
  size_t at = 0;
  while (at < port.buffer.size()) {
    const frames::ScanResult scan =
        frames::ScanFrame(port.buffer.data() + at, port.buffer.size() - at);
    if (scan.consume == 0) break;
    if (scan.accepted && scan.code == request_.awaitedCode) {
      // Traced when its owner decodes it.
      port.buffer.erase(port.buffer.begin(), port.buffer.begin() + static_cast<ptrdiff_t>(at));
      Settle(port, PortState::kAnswered);
      return;
    }
    size_t skip = scan.consume;
    if (!scan.accepted) {
      while (at + skip < port.buffer.size() && port.buffer[at + skip] != frames::kStartByte) ++skip;
    }
    at += skip;
  }
  port.buffer.erase(port.buffer.begin(), port.buffer.begin() + static_cast<ptrdiff_t>(at));
  // An empty read is no hang-up; the flags and the errors are.
  const bool hungUp = status == LinkDevice::ReadStatus::kHangUp ||
                      (got == 0 && (events & (POLLHUP | POLLERR | POLLNVAL)));
  if (hungUp) {
    port.info.problem = "the line hung up";
    Settle(port, PortState::kGone);
  }
}

void PortSweep::Settle(Port& port, PortState state) {
  port.info.state = state;
  if (state == PortState::kAnswered || !port.device) return;
  // As the link closes a port: the line dropped and both directions
  // discarded, so closing never waits for unsent bytes.
  port.device->DropDtr();
  port.device->Purge();
  port.device->Close();
  port.device.reset();
}

void PortSweep::Publish(bool over, int winner) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < ports_.size(); ++i) progress_.ports[i] = ports_[i].info;
    progress_.over = over;
    progress_.winner = winner;
  }
  // A stopped sweep has nobody left to tell.
  if (changed_ && !stop_) changed_();
}
