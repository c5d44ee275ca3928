#include "headless_dialogue.h"

#include <chrono>
#include <thread>

#include "controller_link.h"
#include "link_timing.h"
#include "worker_reaper.h"

HeadlessDialogue::HeadlessDialogue(ControllerProtocol& controller)
    : controller_(controller),
      loop_([this](const Message& m) { Handle(m); }),
      rxData_(RegisterMessage(kRxDataName)),
      rxTimeout_(RegisterMessage(kRxTimeoutName)) {}

HeadlessDialogue::~HeadlessDialogue() {
  controller_.Disconnect();
  controller_.notifyWindow = nullptr;
  // A time-out worker whose notice closed the port was left to end by
  // itself; the process is about to end, so join it here rather than leave
  // a thread running into exit. It has nothing left to wait for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    JoinFinishedWorkers();
    if (LiveWorkerCount() == 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool HeadlessDialogue::Open(const LinkTarget& target, std::string* why) {
  controller_.notifyWindow = &loop_;
  controller_.CreateLink();
  ControllerLink& link = *controller_.link;
  PrepareControllerLink(link, target);
  if (link.OpenPort(&loop_) == SerialLink::kOpened) return true;
  *why = link.lastError();
  return false;
}

bool HeadlessDialogue::Identify() {
  controller_.SendProbe();
  return RunUntil([this] { return controller_.Identified(); }, 1);
}

bool HeadlessDialogue::ReadAllEntries() {
  for (int entry = 1; entry <= kScheduleCount; ++entry) controller_.SendReadEntry(entry);
  return RunUntil([this] { return entriesRead_.all(); }, kScheduleCount);
}

size_t HeadlessDialogue::AwaitWrites(const std::vector<int>& entryOfEachWrite) {
  writesAwaited_ = entryOfEachWrite;
  writesAcknowledged_ = 0;
  const size_t count = writesAwaited_.size();
  RunUntil([&] { return writesAcknowledged_ >= count; }, count);
  return writesAcknowledged_;
}

bool HeadlessDialogue::RunUntil(const std::function<bool()>& done, size_t jobs) {
  const auto bound = std::chrono::milliseconds((Timing().replyTimeoutMs + 1000) * (jobs + 1));
  loop_.RunUntil([&] { return done() || timedOut_; }, bound);
  return done();
}

void HeadlessDialogue::Handle(const Message& m) {
  if (m.id == rxData_) {
    if (controller_.link && static_cast<int>(m.wParam) == controller_.link->portNumber)
      controller_.ProcessReceived();
  } else if (m.id == rxTimeout_) {
    // The reply may be in the kernel or queued behind this notice.
    if (controller_.ReplyArrivedAfterAll()) return;
    timedOut_ = true;
    // The jobs queued behind the unanswered one are dropped with the port.
    controller_.link->answered = 1;
    controller_.link->ClosePort();
  } else if (m.id == controller_.decodedMessage) {
    if (m.wParam == frames::kReplyEntry && m.lParam >= 1 && m.lParam <= kScheduleCount)
      entriesRead_.set(static_cast<size_t>(m.lParam - 1));
    else if (m.wParam == frames::kReplyWriteEntry && writesAcknowledged_ < writesAwaited_.size() &&
             m.lParam == writesAwaited_[writesAcknowledged_])
      ++writesAcknowledged_;
  }
}
