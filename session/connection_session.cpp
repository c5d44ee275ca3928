// SPDX-License-Identifier: MIT
#include "connection_session.h"

#include <algorithm>

#include "controller_link.h"
#include "debug_trace.h"
#include "link_timing.h"
#include "port_enumeration.h"
#include "port_names.h"
#include "port_search.h"
#include "session_timing.h"

namespace {
constexpr int kEntriesRead = 40;
// Where the identification holds the name and the firmware version.
constexpr size_t kNameOffset = 4;
constexpr size_t kNameCapacity = 20;
constexpr size_t kVersionOffset = kNameOffset + kNameCapacity;
}  // namespace

ConnectionSession::ConnectionSession(QObject* parent)
    : QObject(parent),
      notifier_(this),
      rxData_(RegisterMessage(kRxDataName)),
      rxTimeout_(RegisterMessage(kRxTimeoutName)),
      lineGone_(RegisterMessage(kLineGoneName)),
      quiet_(RegisterMessage(kLinkQuietName)) {
  connect(&holderNaming_, &HolderNaming::named, this,
          [this](const QString& text) { OnHolderNamed(text.toStdString()); });
}

ConnectionSession::~ConnectionSession() {
  if (opener_.joinable()) {
    protocol_.link->CancelOpen();
    opener_.join();
  }
  // No signals from here on: the views may be half gone.
  Release();
  protocol_.notifyTarget = nullptr;
}

std::array<uint8_t, 4> ConnectionSession::ControllerVersion() const {
  std::array<uint8_t, 4> version{};
  std::copy_n(protocol_.identReply + kVersionOffset, version.size(), version.begin());
  return version;
}

ScheduleRecord ConnectionSession::Record(int entry) const {
  if (entry < 1 || entry > kScheduleCount) return ScheduleRecord{};
  return protocol_.schedules[entry - 1];
}

ScheduleTable ConnectionSession::Records() const {
  ScheduleTable table;
  std::copy(std::begin(protocol_.schedules), std::end(protocol_.schedules), table.begin());
  return table;
}

QString ConnectionSession::ControllerName() const {
  const uint8_t* name = protocol_.identReply + kNameOffset;
  size_t length = 0;
  while (length < kNameCapacity && name[length] != 0) ++length;
  return QString::fromLocal8Bit(reinterpret_cast<const char*>(name),
                                static_cast<qsizetype>(length));
}

// --- operations ---

void ConnectionSession::StartSearch() {
  if (state_ != State::kIdle) return;
  directPort_ = 0;
  direct_ = false;
  protocol_.notifyTarget = &notifier_;
  // Closed until a pass hands it the winner's device.
  protocol_.CreateLink();
  searchProblem_.clear();
  namedProblems_.clear();
  searchFailure_.clear();
  searchPass_ = 0;
  SetState(State::kSearching);
  // A handler may have ended the search already.
  if (state_ == State::kSearching) StartPass();
}

void ConnectionSession::SetSearchPortsAtOnce(int ports) {
  if (state_ != State::kIdle) return;
  searchPortsAtOnce_ = std::clamp(ports, 1, PortSweep::kMostPortsAtOnce);
}

void ConnectionSession::StartPass() {
  ++searchPass_;
  asked_.clear();
  lastProgress_ = PortSweep::Progress{};
  const uint64_t run = ++sweepRun_;
  const std::vector<int> ports = PortsToSearch();
  if (!ports.empty()) {
    // Runs on the pass's worker: only the look at its progress crosses to
    // this thread. One still queued when the session goes is dropped with it.
    sweep_ = StartSearchPass(ports, searchPortsAtOnce_, [this, run] {
      QMetaObject::invokeMethod(
          this, [this, run] { OnPassProgress(run); }, Qt::QueuedConnection);
    });
    if (sweep_) return;
    searchFailure_ = "the search could not start its worker";
  }
  // No port at all: nothing keeps one closed either. Look again after the pause.
  ReportSearchProblems();
  EndPass();
}

void ConnectionSession::OnPassProgress(uint64_t run) {
  // A look queued for a pass that has ended since is stale.
  if (run != sweepRun_ || !sweep_ || state_ != State::kSearching) return;
  lastProgress_ = sweep_->CurrentProgress();
  const std::vector<int> asked = AskedPorts(lastProgress_);
  if (asked != asked_) {
    asked_ = asked;
    emit searchAsking(QList<int>(asked.begin(), asked.end()), searchPass_);
  }
  ReportSearchProblems();
  // A handler may have ended the search.
  if (run != sweepRun_ || state_ != State::kSearching || !lastProgress_.over) return;
  std::optional<PortSweep::Winner> winner = sweep_->TakeWinner();
  sweep_.reset();
  if (winner && TakeOverWinner(*winner)) return;
  EndPass();
}

bool ConnectionSession::TakeOverWinner(PortSweep::Winner& winner) {
  ControllerLink& link = *protocol_.link;
  PrepareControllerLink(link, LinkTarget::Serial(winner.port));
  if (link.AdoptPort(&notifier_, *winner.device, winner.received) != SerialLink::kOpened) {
    searchFailure_ = AccessProblemText(winner.port, link.lastError());
    ReportSearchProblems();
    return false;
  }
  // The identification waits in the receive queue, announced by nothing:
  // decoded here as any reply is.
  std::vector<DecodedReply> decoded;
  link.DrainReceived([this, &decoded] { decoded = protocol_.ProcessReceived(); });
  Handle(std::move(decoded));
  if (state_ != State::kSearching) return true;
  link.ClosePort();
  return false;
}

void ConnectionSession::EndPass() {
  const unsigned pauseMs = SessionTimes().searchRetryMs;
  emit searchUnanswered(QList<int>(asked_.begin(), asked_.end()),
                        static_cast<int>(lastProgress_.ports.size()), static_cast<int>(pauseMs));
  if (state_ == State::kSearching) notifier_.SetTimer(kSearchRetryTimer, pauseMs);
}

void ConnectionSession::ReportSearchProblems() {
  std::string text;
  auto add = [&text](const std::string& line) {
    if (!text.empty()) text += '\n';
    text += line;
  };
  for (const PortSweep::PortProgress& port : lastProgress_.ports) {
    if (port.state != PortSweep::PortState::kNotOpened || !port.denied) continue;
    const std::string problem = AccessProblemText(port.port, port.problem);
    if (const auto named = namedProblems_.find(problem); named != namedProblems_.end()) {
      add(named->second);
    } else if (!port.unnamedHolder) {
      add(problem);
    } else if (!holderNaming_.Running() && holderNaming_.Start(*port.unnamedHolder)) {
      // Said once its holder is named; the next such port's walk follows.
      namingProblem_ = problem;
      namingPort_ = port.port;
    }
  }
  if (!searchFailure_.empty()) add(searchFailure_);
  ShowSearchProblem(text);
}

void ConnectionSession::ShowSearchProblem(const std::string& text) {
  if (text == searchProblem_) return;
  searchProblem_ = text;
  emit searchProblem(QString::fromStdString(searchProblem_));
}

void ConnectionSession::OnHolderNamed(const std::string& text) {
  if (namingDirect_) {
    namingDirect_ = false;
    portError_ = text;
    TearDown(EndReason::kPortNotOpened);
    return;
  }
  if (namingProblem_.empty() || state_ != State::kSearching) return;
  namedProblems_[namingProblem_] = AccessProblemText(namingPort_, text);
  namingProblem_.clear();
  ReportSearchProblems();
}

void ConnectionSession::StartDirect(int port) {
  if (port <= 0) return;
  StartDirect(LinkTarget::Serial(port));
}

void ConnectionSession::StartDirect(const LinkTarget& target) {
  if (state_ != State::kIdle) return;
  direct_ = true;
  directTarget_ = target;
  directPort_ = target.IsNetwork() ? 0 : target.comPort;
  portError_.clear();
  protocol_.notifyTarget = &notifier_;
  protocol_.CreateLink();
  protocol_.link->SetWalkForHolders(false);  // the naming's thread walks
  SetState(State::kSearching);
  ControllerLink& link = *protocol_.link;
  PrepareControllerLink(link, target);
  if (!target.IsNetwork()) {
    FinishOpening(link.OpenPort(&notifier_));
    return;
  }
  endWhenOpened_.reset();
  opener_ = std::thread([this, &link] {
    const int result = link.OpenPort(&notifier_);
    // Dropped unread when the session is destroyed first; it joins us then.
    QMetaObject::invokeMethod(
        this, [this, result] { FinishOpening(result); }, Qt::QueuedConnection);
  });
}

ConnectionSession::SendResult ConnectionSession::SendRunCommandOnce(const LinkTarget& target,
                                                                    uint8_t entry) {
  if (state_ != State::kIdle) return SendResult::kNotWritten;
  portError_.clear();
  protocol_.notifyTarget = &notifier_;
  protocol_.CreateLink();
  ControllerLink& link = *protocol_.link;
  PrepareControllerLink(link, target);
  if (link.OpenPort(&notifier_) != SerialLink::kOpened) {
    portError_ = link.lastError();
    Release();
    return SendResult::kNotOpened;
  }
  const bool written = protocol_.SendRunEntry(entry, 0) != 0;
  Release();
  return written ? SendResult::kSent : SendResult::kNotWritten;
}

void ConnectionSession::FinishOpening(int result) {
  if (opener_.joinable()) opener_.join();
  if (endWhenOpened_) {
    const EndReason reason = *endWhenOpened_;
    endWhenOpened_.reset();
    TearDown(reason);
    return;
  }
  ControllerLink& link = *protocol_.link;
  if (result != SerialLink::kOpened) {
    portError_ = link.lastError();
    // A busy port whose lock names nobody: the attempt ends once the
    // naming's walk is done, with its words.
    if (link.unnamedHolder() && holderNaming_.Start(*link.unnamedHolder())) {
      namingDirect_ = true;
      return;
    }
    TearDown(EndReason::kPortNotOpened);
    return;
  }
  // Its notice came while the link was the opener's, and was not looked at.
  if (link.LineGone()) {
    TearDown(EndReason::kLineGone);
    return;
  }
  // The probe's reply goes on as after a search step; its time-out ends it.
  if (!protocol_.SendProbe()) TearDown(EndReason::kPortNotOpened);
}

void ConnectionSession::Disconnect(EndReason reason) {
  if (state_ == State::kIdle) return;
  if (Opening()) {
    // The link belongs to the opener until it is done; the end follows then.
    if (!endWhenOpened_) endWhenOpened_ = reason;
    protocol_.link->CancelOpen();
    return;
  }
  if (reason == EndReason::kUserDisconnect && state_ == State::kConnected && !firmwareMode_) {
    emit finishing();
    // A handler may have ended the connection already.
    if (state_ != State::kConnected) return;
    if (LinkBusy()) {
      // The user's disconnect wins over a factory reset's own.
      notifier_.KillTimer(kFactoryResetTimer);
      SetState(State::kFinishing);
      WhenLinkQuiet([this] {
        if (state_ == State::kFinishing) TearDown(EndReason::kUserDisconnect);
      });
      return;
    }
  }
  TearDown(reason);
}

bool ConnectionSession::LinkBusy() const {
  const ControllerLink* link = protocol_.link.get();
  return link && link->Busy();
}

bool ConnectionSession::LinkOpen() const {
  const ControllerLink* link = protocol_.link.get();
  return link && link->IsOpen();
}

void ConnectionSession::WhenLinkQuiet(std::function<void()> callback) {
  if (!LinkOpen()) return;
  if (!LinkBusy()) {
    callback();
    return;
  }
  quietCallbacks_.push_back(std::move(callback));
}

void ConnectionSession::OnQuiet() {
  // A job queued since the notice was posted keeps the link busy; its own
  // end brings the next notice.
  if (LinkBusy()) return;
  std::vector<std::function<void()>> callbacks;
  callbacks.swap(quietCallbacks_);
  for (auto& callback : callbacks) callback();
}

void ConnectionSession::FactoryReset() {
  // Not during the initial read: what it wipes has not even been shown yet.
  if (state_ != State::kConnected) return;
  protocol_.SendFactoryReset();
  notifier_.SetTimer(kFactoryResetTimer, SessionTimes().resetDisconnectMs);
}

void ConnectionSession::SetClockFromPc() {
  if (state_ == State::kConnected) protocol_.SendSetClock();
}

bool ConnectionSession::RtcPreset(bool presetMark) {
  return LinkOpen() && protocol_.SendRtcPreset(presetMark) != 0;
}

bool ConnectionSession::RunEntry(int entry) {
  if (!LinkOpen() || entry < 1 || entry > kScheduleCount) return false;
  if (protocol_.SendRunEntry(static_cast<uint8_t>(entry), Timing().replyTimeoutMs) == 0)
    return false;
  givenRuns_.push_back(entry);
  return true;
}

bool ConnectionSession::ReadEntry(int entry) {
  return LinkOpen() && protocol_.SendReadEntry(entry) != 0;
}

bool ConnectionSession::WriteUnit(int entry, ::WriteUnit unit, std::span<const uint8_t> bytes) {
  if (!LinkOpen() || entry < 1 || entry > kScheduleCount) return false;
  if (unit.count == 0 || unit.offset + unit.count > kScheduleRecordSize ||
      bytes.size() != unit.count)
    return false;
  // The write command takes its bytes from the session's copy, which then
  // holds what the controller is told.
  std::copy(bytes.begin(), bytes.end(), protocol_.schedules[entry - 1].bytes + unit.offset);
  if (protocol_.SendWriteEntry(entry, unit.offset, unit.count) == 0) return false;
  givenWrites_.push_back({entry, unit,
                          QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<qsizetype>(bytes.size()))});
  return true;
}

// --- raw writes for the boot loader ---

void ConnectionSession::SetFirmwareMode(bool on) {
  if (on && !firmwareMode_) ++firmwareRun_;
  firmwareMode_ = on;
}

size_t ConnectionSession::WriteRaw(std::span<const uint8_t> bytes) {
  ControllerLink* link = protocol_.link.get();
  if (!link || !link->IsOpen()) return 0;
  return link->WriteBytes(bytes.data(), bytes.size());
}

bool ConnectionSession::WriteRawInBackground(std::span<const uint8_t> bytes, unsigned pauseMs) {
  ControllerLink* link = protocol_.link.get();
  if (!link || !link->IsOpen()) return false;
  if (!rawWriter_) {
    // Runs on the writer's thread: the report crosses to this one. A report
    // still queued when the session goes is dropped with it.
    rawWriter_ = std::make_unique<BackgroundWriter>(*link, [this](size_t written, size_t count) {
      QMetaObject::invokeMethod(
          this, [this, written, count] { emit rawWritten(written, count); }, Qt::QueuedConnection);
    });
  }
  rawWriter_->Write(bytes, pauseMs);
  return true;
}

// --- the link's notices ---

bool ConnectionSession::FromCurrentPeriod(const Message& message) const {
  const ControllerLink* link = protocol_.link.get();
  return link && message.generation != 0 && message.generation == link->generation();
}

void ConnectionSession::OnLinkMessage(const Message& message) {
  // Nothing was sent yet, and the link is the opener's until it is done;
  // bytes that came meanwhile stay queued for the next notice.
  if (Opening()) return;
  if (message.id == rxTimeout_)
    OnTimeout(message);
  else if (!FromCurrentPeriod(message))
    return;
  else if (message.id == rxData_)
    OnReceived();
  else if (message.id == lineGone_)
    OnLineGone(message);
  else if (message.id == quiet_)
    OnQuiet();
}

void ConnectionSession::OnTimeout(const Message& message) {
  DebugTrace("RWM_SERIALPORT__RXTIMEOUT wParam = 0x%.2X, lParam = 0x%.2X\n",
             static_cast<unsigned>(message.wParam), static_cast<unsigned>(message.lParam));
  if (!FromCurrentPeriod(message)) return;
  // This thread may have been busy past the deadline while the reply sat
  // unread: what has arrived decides first. (Not during an upload: the boot
  // loader's bytes are no frames.)
  if (!firmwareMode_) {
    std::vector<DecodedReply> decoded;
    const bool arrived = protocol_.ReplyArrivedAfterAll(&decoded);
    Handle(std::move(decoded));
    // What was decoded may have ended this link, or begun another.
    if (arrived || !FromCurrentPeriod(message)) return;
  }
  if (writesChecked_ && state_ == State::kConnected &&
      message.lParam == static_cast<intptr_t>(frames::kReplyWriteEntry)) {
    // Counted as done: the send worker drops the job and goes on.
    protocol_.link->AbandonJob();
    if (!givenWrites_.empty()) givenWrites_.pop_front();
    emit writeUnanswered();
    return;
  }
  EndForSilence();
}

// Drops the job in flight and closes the port. Only a typed target has its
// link open while searching: its attempt ends. Afterwards a silent controller
// ends the connection, visibly, rather than leave a connected look whose
// edits reach no one.
void ConnectionSession::EndForSilence() {
  ControllerLink* link = protocol_.link.get();
  if (!link) return;
  // Closing drops the queue: what it held was never acknowledged.
  if (state_ != State::kSearching) NoteUnwritten();
  link->AbandonJob();
  link->ClosePort();
  TearDown(state_ == State::kSearching ? EndReason::kNoAnswer : EndReason::kControllerLost);
}

// Nothing more will come on this line, and a command waiting for its answer
// would only run out its time: end now, an upload included, so that it is
// told the connection ended rather than that the boot loader fell silent.
void ConnectionSession::OnLineGone(const Message& message) {
  DebugTrace("RWM_SERIALPORT__LINEGONE wParam = 0x%.2X\n", static_cast<unsigned>(message.wParam));
  TearDown(EndReason::kLineGone);
}

void ConnectionSession::OnReceived() {
  ControllerLink* link = protocol_.link.get();
  if (firmwareMode_) {
    // The boot loader answers one byte at a time; a clump means trouble, and
    // the upload's own silence watch decides what follows.
    const std::vector<uint8_t> received = link->TakeReceived();
    if (received.size() == 1) {
      const uint8_t byte = received[0];
      const uint64_t run = firmwareRun_;
      QMetaObject::invokeMethod(
          this,
          [this, byte, run] {
            if (firmwareMode_ && run == firmwareRun_) emit firmwareByte(byte);
          },
          Qt::QueuedConnection);
    }
    return;
  }
  Handle(protocol_.ProcessReceived());
}

void ConnectionSession::Handle(std::vector<DecodedReply> replies) {
  const ControllerLink* link = protocol_.link.get();
  const uint64_t generation = link ? link->generation() : 0;
  for (const DecodedReply& reply : replies) {
    // A handler may have ended this link, or begun another: the rest of
    // these replies were for the link that is gone.
    link = protocol_.link.get();
    if (!link || link->generation() != generation) return;
    Handle(reply);
  }
}

void ConnectionSession::Handle(const DecodedReply& reply) {
  switch (reply.code) {
    case frames::kReplyIdent:
      if (state_ == State::kSearching) StartReading();
      break;
    case frames::kReplyEntry: emit entryRead(reply.entry); break;
    case frames::kReplyWriteEntry:
      // Only the answer that ended a write's job counts: an 'H' while none
      // waits for one acknowledges nothing.
      if (reply.endedJob) {
        std::optional<GivenWrite> given;
        if (!givenWrites_.empty()) {
          given = std::move(givenWrites_.front());
          givenWrites_.pop_front();
        }
        // Told by what it acknowledged first: the import ends on entryWritten.
        if (given) emit unitWritten(given->entry, given->unit, given->bytes);
        emit entryWritten(reply.entry);
      }
      break;
    case frames::kReplyRun:
      if (reply.endedJob && !givenRuns_.empty()) {
        const int entry = givenRuns_.front();
        givenRuns_.pop_front();
        emit entryRan(entry);
      }
      break;
    case frames::kReplyStatus:
      // The clock pauses until the next clock reply, as the controls are
      // refreshed.
      notifier_.KillTimer(kClockTimer);
      if (state_ == State::kReading) {
        SetState(State::kConnected);
        notifier_.SetTimer(kWatchTimer, SessionTimes().controllerWatchMs);
      }
      emit statusReady();
      break;
    case frames::kReplySetClock:
    case frames::kReplyReadClock: TakeOverClock(); break;
    case frames::kReplyReport:
      emit reportBytes(QByteArray(reinterpret_cast<const char*>(reply.report.data()),
                                  static_cast<qsizetype>(reply.report.size())));
      break;
    default: break;
  }
}

void ConnectionSession::StartReading() {
  protocol_.connected = 1;
  openDevice_ = direct_ && directTarget_.IsNetwork()
                    ? std::string()
                    : DeviceNameOfPort(protocol_.link->PortNumber());
  const LinkTarget target = protocol_.link->Target();
  std::string place = TargetText(target);
  if (!target.IsNetwork()) {
    const std::string device = DeviceNameOfPort(target.comPort);
    if (!device.empty()) place += " (" + device + ")";
  }
  connectedPlace_ = QString::fromStdString(place);
  SetState(State::kReading);
  emit connected();
  // A handler may have ended the connection already.
  if (state_ != State::kReading) return;
  for (int entry = 1; entry <= kEntriesRead; ++entry) protocol_.SendReadEntry(entry);
  protocol_.SendQueryStatus();
  protocol_.SendReadClock();
}

// --- timers ---

void ConnectionSession::OnLinkTimer(int id) {
  switch (id) {
    case kFactoryResetTimer:
      notifier_.KillTimer(kFactoryResetTimer);
      TearDown(EndReason::kFactoryReset);
      break;
    case kClockTimer: TickClock(); break;
    case kWatchTimer: WatchController(); break;
    case kSearchRetryTimer:
      // The pause after a pass with no answer is over: the next pass.
      notifier_.KillTimer(kSearchRetryTimer);
      if (state_ == State::kSearching && !direct_ && !sweep_) StartPass();
      break;
    default: break;
  }
}

// --- the controller clock ---

void ConnectionSession::WatchController() {
  if (state_ != State::kConnected) {
    notifier_.KillTimer(kWatchTimer);
    return;
  }
  if (firmwareMode_ || writesChecked_ || !quietCallbacks_.empty() || LinkBusy()) return;
  protocol_.SendReadClock();
}

void ConnectionSession::TakeOverClock() {
  notifier_.KillTimer(kClockTimer);
  TakeOverClockReply(controllerClock_, protocol_.clockReply);
  notifier_.SetTimer(kClockTimer, SessionTimes().clockTickMs);
}

void ConnectionSession::TickClock() {
  switch (AdvanceOneSecond(controllerClock_)) {
    case ClockTick::kNotKnown:
      notifier_.KillTimer(kClockTimer);
      emit clockChanged();
      return;
    case ClockTick::kUnconvertible:
      // The controller's clock makes no sense: give it this computer's time
      // until a reply brings one that does. Not while the boot loader has the
      // line: a frame would land in the image.
      if (!firmwareMode_) protocol_.SendSetClock();
      return;
    case ClockTick::kAdvanced: emit clockChanged(); return;
  }
}

// --- state ---

void ConnectionSession::SetState(State state) {
  if (state_ == state) return;
  if (state_ == State::kIdle) unwrittenEntries_.clear();  // a new connection
  state_ = state;
  emit stateChanged(state);
}

void ConnectionSession::Release() {
  // Every probe of a pass in progress closes before this returns.
  sweep_.reset();
  lastProgress_ = PortSweep::Progress{};
  asked_.clear();
  connectedPlace_.clear();
  holderNaming_.Cancel();
  namingProblem_.clear();
  namingDirect_ = false;
  notifier_.KillTimer(kFactoryResetTimer);
  notifier_.KillTimer(kClockTimer);
  notifier_.KillTimer(kSearchRetryTimer);
  notifier_.KillTimer(kWatchTimer);
  quietCallbacks_.clear();
  givenWrites_.clear();
  givenRuns_.clear();
  firmwareMode_ = false;
  writesChecked_ = false;
  if (rawWriter_) {
    // Closing ends a block write in progress at once; the writer goes before
    // the port it writes to.
    protocol_.link->ClosePort();
    rawWriter_.reset();
  }
  protocol_.Disconnect();
  protocol_.ResetState();
}

LinkTarget ConnectionSession::CurrentTarget() const {
  if (direct_ && directTarget_.IsNetwork()) return directTarget_;
  const ControllerLink* link = protocol_.link.get();
  return LinkTarget::Serial(link ? link->PortNumber() : directPort_);
}

void ConnectionSession::NoteUnwritten() {
  for (int entry : protocol_.QueuedWriteEntries())
    if (std::find(unwrittenEntries_.begin(), unwrittenEntries_.end(), entry) ==
        unwrittenEntries_.end())
      unwrittenEntries_.push_back(entry);
  std::sort(unwrittenEntries_.begin(), unwrittenEntries_.end());
}

void ConnectionSession::TearDown(EndReason reason) {
  const bool wasIdle = state_ == State::kIdle;
  // Taken before the link goes: after a user's disconnect that finished its
  // writes there is none.
  if (!wasIdle && LinkOpen()) NoteUnwritten();
  if (!wasIdle) {
    endedTarget_ = CurrentTarget();
    endedDevice_ = endedTarget_.IsNetwork() ? std::string() : openDevice_;
  }
  openDevice_.clear();
  Release();
  SetState(State::kIdle);
  if (!wasIdle) emit disconnected(reason);
}
