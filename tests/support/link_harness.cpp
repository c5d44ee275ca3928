// SPDX-License-Identifier: MIT
#include "link_harness.h"

#include "worker_reaper.h"

// Turns the link's messages, handled on the loop thread, into records that a test can read from
// its own thread. Handle() sorts messages by the ids registered here; received bytes are decoded
// and passed to Record(), which stores each reply under lock_ and then calls onDecoded. Open() and
// Run() pass controller work to the loop and wait for it. The destructor disconnects first, then
// drops the handlers, then waits for the workers to end.
LinkHarness::LinkHarness()
    : rxData_(RegisterMessage(kRxDataName)),
      rxTimeout_(RegisterMessage(kRxTimeoutName)),
      lineGone_(RegisterMessage(kLineGoneName)) {
  onTimeout = [this](ControllerProtocol& c, const Message& m) {
    HandleTimeoutAsTheProgramDoes(c, m);
  };
  controller.notifyTarget = &loop;
  loop.SetHandlers([this](const Message& m) { Handle(m); },
                   [this](int id) {
                     if (onTimer) onTimer(controller, id);
                   });
}

LinkHarness::~LinkHarness() {
  loop.RunAndWait([this] { controller.Disconnect(); });
  // Notices posted before the close still run first; nothing after this
  // reaches the records that are about to go.
  loop.SetHandlers(nullptr);
  // A worker released from a notice whose handler closed its port ends on
  // its own; let it finish before the loop it notified goes away.
  WaitUntil([] {
    JoinFinishedWorkers();
    return LiveWorkerCount() == 0;
  });
}

void LinkHarness::HandleTimeoutAsTheProgramDoes(ControllerProtocol& controller, const Message& m) {
  std::vector<DecodedReply> decoded;
  const bool arrived = controller.ReplyArrivedAfterAll(&decoded);
  // Recorded before the decision below, so replies to other requests are kept even when the port
  // is then closed.
  Record(decoded, m.generation);
  if (arrived) return;
  controller.link->AbandonJob();
  controller.link->ClosePort();
}

int LinkHarness::Open(int com) {
  int result = 0;
  // Waiting here is what lets the task write to `result`, a local of the calling thread, by
  // reference.
  loop.RunAndWait([&] {
    controller.CreateLink();
    controller.link->SetTarget(LinkTarget::Serial(com));
    result = controller.link->OpenPort(&loop);
  });
  return result;
}

int LinkHarness::Open(const LinkTarget& target) {
  int result = 0;
  loop.RunAndWait([&] {
    controller.CreateLink();
    controller.link->SetTarget(target);
    result = controller.link->OpenPort(&loop);
  });
  return result;
}

void LinkHarness::Run(const std::function<void(ControllerProtocol&)>& task) {
  loop.RunAndWait([&] { task(controller); });
}

void LinkHarness::Handle(const Message& m) {
  const Notice notice{std::chrono::steady_clock::now(), m};
  if (m.id == rxData_) {
    // wParam carries the port number: a notice from port 4 handled after the link moved to port 5,
    // or after it was released, is dropped.
    if (!controller.link || static_cast<int>(m.wParam) != controller.link->PortNumber()) return;
    Record(controller.ProcessReceived(), controller.link->generation());
  } else if (m.id == rxTimeout_) {
    {
      // The lock ends before onTimeout runs, because the default handler reaches Record(), which
      // takes the same non-recursive mutex and would deadlock.
      std::lock_guard<std::mutex> guard(lock_);
      timeouts_.push_back(notice);
    }
    if (onTimeout) onTimeout(controller, m);
  } else if (m.id == lineGone_) {
    std::lock_guard<std::mutex> guard(lock_);
    linesGone_.push_back(notice);
  }
}

void LinkHarness::Record(const std::vector<DecodedReply>& replies, uint64_t generation) {
  for (const DecodedReply& reply : replies) {
    const Message decoded{0, reply.code, reply.entry, generation};
    {
      std::lock_guard<std::mutex> guard(lock_);
      decoded_.push_back({std::chrono::steady_clock::now(), decoded});
    }
    // Called without the lock, so a handler may use CountDecoded() or Decoded().
    if (onDecoded) onDecoded(controller, decoded);
  }
}

std::vector<Notice> LinkHarness::Decoded() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Returns a copy, which the caller can walk while the loop thread keeps appending.
  return decoded_;
}

std::vector<Notice> LinkHarness::LinesGone() const {
  std::lock_guard<std::mutex> guard(lock_);
  return linesGone_;
}

std::vector<Notice> LinkHarness::Timeouts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return timeouts_;
}

size_t LinkHarness::CountDecoded(uint8_t code) const {
  std::lock_guard<std::mutex> guard(lock_);
  size_t n = 0;
  for (const auto& notice : decoded_)
    if (notice.message.wParam == code) ++n;
  return n;
}

bool LinkHarness::WaitForDecoded(uint8_t code, size_t count,
                                 std::chrono::milliseconds limit) const {
  // Counts from the harness's start, not from this call: after one reply with a code, waiting for
  // the next needs a count of 2.
  return WaitUntil([&] { return CountDecoded(code) >= count; }, limit);
}
