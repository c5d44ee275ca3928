// SPDX-License-Identifier: MIT
#include "controller_sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "command_scanner.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

// Serves the simulated controller on a pseudo terminal. One serve thread polls the line and a wake
// descriptor, collects bytes with their arrival times, cuts them into commands or boot blocks, and
// passes the answers of the model or boot loader to the transmitter, which writes them through
// WriteToLine. Other threads use the public calls: stateMutex_ guards model, faults and boot
// loader, lineMutex_ the terminal, and saveMutex_ the saving of records. Open has to succeed
// before those calls are made, and the destructor stops the serve thread before the transmitter.
constexpr milliseconds kBootSilence{2000};
// A frame left half-sent (a utility that closed mid-write) would otherwise
// swallow the start of the next session's first frame.
constexpr milliseconds kStaleInput{1000};
// A master that reported EIO or a hang-up is looked at again this much later.
constexpr milliseconds kLineRetry{100};
// WriteToLine holds lineMutex_ while a write waits under this bound, and CloseLine has to wait for
// the same mutex.
constexpr milliseconds kWriteBound{1000};
constexpr milliseconds kHangUpWait{2000};
// How long a hang-up fault waits for the utility to take the last answer.
constexpr milliseconds kDrainSettle{50};
constexpr milliseconds kDrainBound{1000};

// Foreign bytes: none is the 0xF1 that would start a frame.
constexpr uint8_t kGarbage[] = {0x00, 0xFF, 0x55, 0xAA};

// Works on its own copy, so the caller's answer stays intact. The result differs from the right
// checksum even at the wrap: 0x12 becomes 0x13 and 0x7F becomes 0x00.
std::vector<uint8_t> WithBadChecksum(std::vector<uint8_t> frame) {
  uint8_t& checksum = frame[frame.size() - 2];
  checksum = static_cast<uint8_t>((checksum + 1) & 0x7F);
  return frame;
}

}  // namespace

// Returns null with the reason in `error` on failure. When Open gives up halfway, the destructor
// undoes the steps already taken, which is why it tests each resource before releasing it.
std::unique_ptr<ControllerSim> ControllerSim::Start(const std::string& portDir, int com,
                                                    Options options, std::string* error) {
  std::string ignored;
  // From here on `error` can be written without a test.
  if (!error) error = &ignored;
  if (com < 1) {
    *error = "COM number must be 1 or more";
    return nullptr;
  }
  if (options.name.size() > kNameCapacity) {
    *error = "name is longer than 20 bytes";
    return nullptr;
  }
  std::unique_ptr<ControllerSim> sim(new ControllerSim(std::move(options)));
  if (!sim->Open(portDir, com, error)) return nullptr;
  return sim;
}

// Members are initialised in the order of their declaration, so options_ has to be declared ahead
// of those that read it here.
ControllerSim::ControllerSim(Options options)
    : options_(std::move(options)),
      model_(options_, std::chrono::steady_clock::now()),
      faults_(options_.faults),
      pacing_(options_.lineRate) {}

// Records are loaded before the port link exists, so a refused file leaves nothing for a utility
// to find. The thread starts after the rest because Serve uses pty_, wakeFd_ and transmitter_
// without testing them.
bool ControllerSim::Open(const std::string& portDir, int com, std::string* error) {
  if (!options_.recordsFile.empty()) {
    bool found = false;
    if (!LoadRecords(options_.recordsFile, &model_.Records(), &found, error)) return false;
  }
  if (!log_.OpenSink(options_.logFile, error)) return false;
  pty_ = PseudoTerminal::Open(error);
  if (!pty_) return false;
  devicePath_ = pty_->SlavePath();
  if (!CreatePortLink(portDir, com, devicePath_, &linkPath_, error)) return false;
  // Nonblocking, so neither a write to a full counter nor a read of an empty one can hold up a
  // thread.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    return false;
  }
  log_.Add(true, {}, "serving " + linkPath_ + " on " + devicePath_);
  transmitter_ = std::make_unique<Transmitter>(
      pacing_.ByteTime(), [this](const uint8_t* data, size_t n) { return WriteToLine(data, n); },
      log_,
      [this] {
        // Closing first would discard an answer that was just written. The close itself is left to
        // the serve thread, which may be polling or reading the same terminal.
        LetTheUtilityRead();
        RequestHangUp();
      });
  serveThread_ = std::thread(&ControllerSim::Serve, this);
  started_ = true;
  return true;
}

// The order matters. stopping_ is set before Wake, so the loop sees it when poll returns; it also
// ends the wait in LetTheUtilityRead. The serve thread goes first because it pushes into the
// transmitter, and the transmitter before the terminal and wakeFd_ because its callbacks use both.
ControllerSim::~ControllerSim() {
  stopping_ = true;
  if (serveThread_.joinable()) {
    Wake();
    serveThread_.join();
  }
  if (transmitter_) transmitter_->Stop();
  // Only a simulator that started may write: a refused records file stays as it was.
  if (started_) SaveRecords();
  {
    std::lock_guard lock(lineMutex_);
    pty_.reset();
  }
  if (!linkPath_.empty()) RemovePortLink(linkPath_, devicePath_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// ---- public calls -------------------------------------------------------

ScheduleRecord ControllerSim::Record(int entry) const {
  // The caller gets a copy made under the lock, so later commands do not change it.
  if (entry < 1 || entry > kScheduleCount) throw std::out_of_range("entry must be 1..40");
  std::lock_guard lock(stateMutex_);
  return model_.Records()[entry - 1];
}

void ControllerSim::SetRecord(int entry, const ScheduleRecord& record) {
  if (entry < 1 || entry > kScheduleCount) throw std::out_of_range("entry must be 1..40");
  {
    // The lock ends with this block because SaveRecords takes stateMutex_ itself.
    std::lock_guard lock(stateMutex_);
    model_.Records()[entry - 1] = record;
  }
  SaveRecords();
}

std::array<uint8_t, 7> ControllerSim::Clock() const {
  std::lock_guard lock(stateMutex_);
  return model_.Clock(std::chrono::steady_clock::now());
}

// Commands handled from now on see the new faults, and boot answers start again at the first
// letter, even during an upload. answersProduced_ is not reset: after five answers, a hangUpAfter
// of 3 hangs up at the next one.
void ControllerSim::SetFaults(const Faults& faults) {
  std::lock_guard lock(stateMutex_);
  faults_ = faults;
  bootLoader_.SetAnswers({faults.bootAnswers, faults.bootRejections});
}

Faults ControllerSim::CurrentFaults() const {
  std::lock_guard lock(stateMutex_);
  return faults_;
}

// The frame goes straight to the transmitter and not through QueueAnswers, so faults neither alter
// nor count it.
void ControllerSim::SendDeviceByteReport(uint8_t newDeviceByte) {
  std::vector<uint8_t> frame;
  {
    std::lock_guard lock(stateMutex_);
    frame = model_.ChangeDeviceByte(newDeviceByte);
  }
  transmitter_->Push({{{std::move(frame), {}}}, std::chrono::steady_clock::now()});
}

void ControllerSim::SendReport(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> frame;
  {
    std::lock_guard lock(stateMutex_);
    frame = model_.Report(data);
  }
  transmitter_->Push({{{std::move(frame), {}}}, std::chrono::steady_clock::now()});
}

void ControllerSim::HangUp() {
  RequestHangUp();
  std::unique_lock lock(hungUpMutex_);
  // Gives up after two seconds, closed or not. The predicate also covers a line that closed before
  // the wait began, and since hungUp_ stays true, a repeated call returns at once.
  hungUpChanged_.wait_for(lock, kHangUpWait, [this] { return hungUp_; });
}

std::vector<uint8_t> ControllerSim::FirmwareReceived() const {
  std::lock_guard lock(stateMutex_);
  return bootLoader_.Image();
}

// ---- helpers shared by the threads -----------------------------------------

void ControllerSim::Wake() {
  const uint64_t one = 1;
  // A full counter already means "wake up"; nothing else can fail here.
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ControllerSim::RequestHangUp() {
  // Set before the wake, so the serve thread finds it when poll returns. The serve thread may call
  // this too: the counter then makes its own next poll return at once.
  hangUpRequested_ = true;
  Wake();
}

bool ControllerSim::WriteToLine(const uint8_t* data, size_t n) {
  // Covers both the test and the write, so CloseLine cannot close the descriptor between them.
  std::lock_guard lock(lineMutex_);
  if (!pty_ || !pty_->IsOpen()) return false;
  return WriteWithin(pty_->MasterFd(), data, n, kWriteBound);
}

void ControllerSim::LetTheUtilityRead() {
  // Closing the master discards whatever the slave has not read yet, and a
  // written byte reaches the slave's queue a moment after write() returns.
  // So wait until the bytes have shown up and then been taken, both bounded.
  auto unread = [this] {
    // Taken anew for each look and not held through the sleep, so a pending close can get in.
    std::lock_guard lock(lineMutex_);
    return pty_ && pty_->IsOpen() ? pty_->UnreadBySlave() : 0;
  };
  const auto start = std::chrono::steady_clock::now();
  bool seen = false;
  while (!stopping_) {
    const auto waited = std::chrono::steady_clock::now() - start;
    const size_t pending = unread();
    seen = seen || pending > 0;
    // Nothing pending means "taken" only once bytes were seen or 50 ms have passed. Bytes seen at
    // 10 ms and gone at 14 ms end the wait there; bytes never seen end it at about 50 ms, and
    // bytes left unread at about 1 s.
    if ((seen || waited >= kDrainSettle) && pending == 0) return;
    if (waited >= kDrainBound) return;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

void ControllerSim::SaveRecords() {
  if (options_.recordsFile.empty()) return;
  // Held from the copy to the end of the file write, so of two savers the later one cannot be
  // overwritten by an older table. stateMutex_ is held for the copy alone, so commands do not wait
  // for the disk.
  std::lock_guard saving(saveMutex_);
  RecordTable table;
  {
    std::lock_guard lock(stateMutex_);
    table = model_.Records();
  }
  std::string error;
  // The namespace is spelled out because the member function of the same name would hide the free
  // one.
  if (!sim::SaveRecords(options_.recordsFile, table, &error))
    log_.Add(true, {}, "records not saved: " + error);
}

// ---- serve thread -------------------------------------------------------

void ControllerSim::Serve() {
  if (options_.streamReportsEveryMs > 0)
    nextReport_ = std::chrono::steady_clock::now() + milliseconds(options_.streamReportsEveryMs);
  while (!stopping_) {
    const SteadyTime now = std::chrono::steady_clock::now();
    // Read without lineMutex_: while this thread runs, the line is closed by this thread alone.
    const bool lineOpen = pty_->IsOpen();
    const bool watchLine = lineOpen && now >= lineQuietUntil_;
    SteadyTime wakeAt = NextTimer(now);
    if (lineOpen && !watchLine) wakeAt = std::min(wakeAt, lineQuietUntil_);
    int timeout = -1;
    if (wakeAt != SteadyTime::max()) {
      // Round up: waking a little early would only loop back here.
      const auto wait = std::chrono::ceil<milliseconds>(wakeAt - now).count();
      // A deadline already passed gives 0 and a distant one is cut to a minute, after which the
      // loop works it out again. Without a timer the -1 stays, and poll waits for a byte or a
      // wake.
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
    }
    // poll passes over a negative descriptor and reports no events for it, so a closed or quiet
    // line leaves just the wake descriptor.
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {watchLine ? pty_->MasterFd() : -1, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
      log_.Add(true, {}, std::string("poll failed: ") + std::strerror(errno));
      return;
    }
    if (fds[0].revents & POLLIN) {
      // One read takes the whole count and resets it, so several wakes cost one pass.
      uint64_t count;
      [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
    if (stopping_) break;
    // The request flag is not cleared; the test for an open line is what keeps CloseLine from
    // running twice. The line is tested again below because it may have closed right here.
    if (hangUpRequested_ && pty_->IsOpen()) CloseLine();
    if (watchLine && pty_->IsOpen() && fds[1].revents) {
      if (fds[1].revents & POLLIN)
        ReadLine(std::chrono::steady_clock::now());
      else  // a hang-up or error with nothing to read would be reported again at once
        lineQuietUntil_ = std::chrono::steady_clock::now() + kLineRetry;
    }
    RunTimers(std::chrono::steady_clock::now());
  }
}

void ControllerSim::ReadLine(SteadyTime now) {
  uint8_t buffer[4096];
  const ssize_t n = ::read(pty_->MasterFd(), buffer, sizeof buffer);
  if (n > 0) {
    log_.AddRawReceived(buffer, static_cast<size_t>(n));
    lastRead_ = now;
    for (ssize_t i = 0; i < n; ++i) {
      // Both queues grow in step. One read may deliver many bytes, yet each gets its own arrival
      // time, so an answer can be timed from the last byte of its command.
      received_.push_back(buffer[i]);
      receivedAt_.push_back(pacing_.Arrived(now));
    }
    ProcessReceived();
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // EIO or end of file: no slave is open. It cannot happen while this side
  // holds its own slave, but if it does, poll would report it at once forever.
  lineQuietUntil_ = now + kLineRetry;
}

// Shortens both queues alike, so an index still means the same byte in each. Arrival times that
// are still needed have to be read before this call.
void ControllerSim::Consume(size_t n) {
  received_.erase(received_.begin(), received_.begin() + static_cast<long>(n));
  receivedAt_.erase(receivedAt_.begin(), receivedAt_.begin() + static_cast<long>(n));
}

void ControllerSim::FlushSkipped(const char* note) {
  if (skipped_.empty()) return;
  log_.Add(false, std::move(skipped_), note);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next run
  // of skipped bytes.
  skipped_.clear();
}

void ControllerSim::ProcessReceived() {
  while (!received_.empty()) {
    if (inBootLoader_) {
      FeedBootLoader();
      break;
    }
    const EntryMatch entry = MatchBootEntry(received_.data(), received_.size());
    // Tested ahead of the scanner, which would throw the entry away byte by byte. FE C0 alone
    // waits here for more; FE C0 41 is no match, and the scanner then drops the FE.
    if (entry == EntryMatch::kPrefix) break;
    if (entry == EntryMatch::kWhole) {
      FlushSkipped();
      const SteadyTime end = receivedAt_[kBootEntry.size() - 1];
      Consume(kBootEntry.size());
      // A silent controller takes the entry but stays in the frame protocol, so the bytes that
      // follow are still scanned as commands.
      if (CurrentFaults().silent)
        log_.Add(false, {kBootEntry.begin(), kBootEntry.end()}, "boot entry, not answered: silent");
      else
        EnterBootLoader(end);
      continue;
    }
    const frames::ScanResult scan = ScanCommand(received_.data(), received_.size());
    // The partial frame stays in received_ until more bytes complete it or RunTimers drops it as
    // stale.
    if (scan.consume == 0) break;
    if (!scan.accepted) {
      skipped_.push_back(received_.front());
      Consume(1);
      continue;
    }
    FlushSkipped();
    std::vector<uint8_t> frame(received_.begin(),
                               received_.begin() + static_cast<long>(scan.consume));
    const SteadyTime end = receivedAt_[scan.consume - 1];
    Consume(scan.consume);
    HandleCommand(std::move(frame), end);
  }
  FlushSkipped();
}

namespace {
bool IgnoredWrite(const std::vector<uint8_t>& frame, const Faults& faults) {
  constexpr size_t kEntryOffset = 4;
  // 0 turns the fault off. The size is tested before the command code and entry bytes are read.
  return faults.ignoreWritesTo != 0 && frame.size() > kEntryOffset &&
         frame[3] == frames::kCmdWriteEntry && frame[kEntryOffset] == faults.ignoreWritesTo;
}
}  // namespace

void ControllerSim::HandleCommand(std::vector<uint8_t> frame, SteadyTime end) {
  // The log takes the frame itself, and the bytes are still needed afterwards.
  const std::vector<uint8_t> copy = frame;
  log_.AddCommand(std::move(frame));
  Faults faults;
  Outcome outcome;
  {
    std::lock_guard lock(stateMutex_);
    // Copied under the lock the model runs under, so one command meets one set of faults
    // throughout, even if SetFaults is called meanwhile. A silent or ignored command never reaches
    // the model and changes nothing.
    faults = faults_;
    if (!faults.silent && !IgnoredWrite(copy, faults))
      outcome = model_.Handle(copy.data(), copy.size(), end);
    if (faults.strayWriteAnswer && copy[3] == frames::kCmdWriteEntry && !outcome.answers.empty()) {
      // An 'H' for no entry at all, ahead of the real one.
      const uint8_t noEntry = 0;
      std::vector<uint8_t> stray(frames::kOverhead + 1);
      frames::BuildFrame(stray.data(), model_.DeviceByte(), frames::kReplyWriteEntry, &noEntry, 1);
      // As a kReply the stray counts like a real answer: with dropEvery 2 and a fresh counter it
      // is answer 1 and goes out, while the real one is answer 2 and is dropped.
      outcome.answers.insert(outcome.answers.begin(),
                             Answer{Answer::Kind::kReply, std::move(stray)});
    }
  }
  if (faults.silent) {
    log_.Add(true, {}, "not answered: silent");
    return;
  }
  if (IgnoredWrite(copy, faults)) {
    log_.Add(true, {}, "write ignored: its entry takes none");
    return;
  }
  if (!outcome.note.empty()) log_.Add(true, {}, outcome.note);
  // Saving comes before the answer is queued, so a utility that reads the file after its answer
  // does not find the table from before.
  if (outcome.recordsChanged) SaveRecords();
  QueueAnswers(outcome.answers, end, faults);
}

void ControllerSim::QueueAnswers(const std::vector<Answer>& answers, SteadyTime end,
                                 const Faults& faults) {
  for (const Answer& answer : answers) {
    if (answer.kind == Answer::Kind::kReport) {
      transmitter_->Push({{{answer.bytes, {}}}, end});
      continue;
    }
    const bool hangsUp = faults.hangUpAfter >= 0;
    // With hangUpAfter 2, the second answer carries the hang-up with it and a later one ends here
    // unsent. With 0 the line goes away in place of the first answer. Whatever follows in
    // `answers` is left out too.
    if (hangsUp && answersProduced_ >= static_cast<uint64_t>(faults.hangUpAfter)) {
      log_.Add(true, answer.bytes, "not sent: hanging up");
      transmitter_->Push({{}, end, true});
      return;
    }
    ++answersProduced_;
    Outgoing out{{}, end + milliseconds(faults.replyDelayMs)};
    out.hangUpAfter = hangsUp && answersProduced_ == static_cast<uint64_t>(faults.hangUpAfter);
    // The counter was raised before this test, so dropEvery 3 drops answers 3, 6 and 9. Dropped
    // answers count towards hangUpAfter as well.
    if (faults.dropEvery > 0 && answersProduced_ % faults.dropEvery == 0) {
      log_.Add(true, answer.bytes, "dropped");
    } else if (answer.kind == Answer::Kind::kReply) {
      if (faults.garbageBeforeReply > 0) {
        std::vector<uint8_t> garbage(faults.garbageBeforeReply);
        // Six bytes of garbage come out as 00 FF 55 AA 00 FF.
        for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = kGarbage[i % sizeof kGarbage];
        out.segments.push_back({std::move(garbage), "garbage"});
      }
      if (faults.badChecksum)
        out.segments.push_back({WithBadChecksum(answer.bytes), "bad checksum"});
      else
        out.segments.push_back({answer.bytes, {}});
    } else {
      out.segments.push_back({answer.bytes, "factory reset done"});
    }
    // A dropped answer that was to be the last still has to bring the hang-up, so it is pushed
    // without segments.
    if (!out.segments.empty() || out.hangUpAfter) transmitter_->Push(std::move(out));
  }
}

void ControllerSim::EnterBootLoader(SteadyTime end) {
  log_.Add(false, {kBootEntry.begin(), kBootEntry.end()}, "boot entry");
  std::string fileError;
  {
    std::lock_guard lock(stateMutex_);
    bootLoader_.Enter({faults_.bootAnswers, faults_.bootRejections}, options_.firmwareFile);
    fileError = bootLoader_.FileError();
  }
  // A firmware file that cannot be written is logged and does not stop the upload: the entry is
  // acknowledged all the same.
  if (!fileError.empty()) log_.Add(true, {}, fileError);
  // Used by the serve thread alone, so it is set outside the lock.
  inBootLoader_ = true;
  transmitter_->Push({{{{kBootAck}, "boot loader ready"}}, end});
}

void ControllerSim::FeedBootLoader() {
  // One byte at a time, so each block is answered no earlier than its own
  // last byte has arrived.
  for (size_t i = 0; i < received_.size(); ++i) {
    std::vector<BlockVerdict> verdicts;
    bool silent;
    {
      std::lock_guard lock(stateMutex_);
      verdicts = bootLoader_.Feed(&received_[i], 1);
      silent = faults_.silent;
    }
    for (BlockVerdict& verdict : verdicts) {
      if (verdict.hangUp) {
        log_.Add(false, std::move(verdict.block), "boot block, not answered: hanging up");
        // The serve thread closes the line as soon as this pass is over;
        // nothing after this block is taken.
        RequestHangUp();
        // The rest of the input goes too, and the return is needed because `i` no longer points
        // into the queue.
        Consume(received_.size());
        return;
      }
      log_.Add(false, std::move(verdict.block),
               verdict.accepted ? "boot block" : "boot block, rejected");
      // The block has already been fed to the boot loader at this point; silence holds back the
      // answer, not the data.
      if (silent) {
        log_.Add(true, {}, "not answered: silent");
        continue;
      }
      const uint8_t answer = verdict.accepted ? kBootAck : kBootReject;
      transmitter_->Push(
          {{{{answer}, verdict.accepted ? "block accepted" : "block rejected"}}, receivedAt_[i]});
    }
  }
  // Removed only after the loop, since receivedAt_[i] times the answers. An unfinished block is
  // kept by the boot loader, not in received_.
  Consume(received_.size());
}

void ControllerSim::LeaveBootLoader(const char* why, bool lineClosed) {
  size_t dropped;
  bool restarted = false;
  {
    std::lock_guard lock(stateMutex_);
    dropped = bootLoader_.Leave();
    // The boot loader restarts the controller once the blocks stop coming;
    // a line that closed mid-image leaves the old firmware running.
    if (options_.versionAfterUpload && !bootLoader_.Image().empty() && !lineClosed) {
      // The next probe is answered with this version. An upload that left the image empty keeps
      // the old one.
      model_.SetVersion(*options_.versionAfterUpload);
      restarted = true;
    }
  }
  inBootLoader_ = false;
  std::string note = std::string("boot mode ended: ") + why;
  if (restarted) note += "; restarted with the new firmware";
  if (dropped > 0) note += "; " + std::to_string(dropped) + " bytes of an unfinished block dropped";
  log_.Add(true, {}, note);
}

// SteadyTime::max() means no timer is running. The conditions have to match those in RunTimers: a
// deadline that is due here but not acted on there would make Serve loop without pause.
SteadyTime ControllerSim::NextTimer(SteadyTime now) const {
  SteadyTime next = SteadyTime::max();
  if (inBootLoader_) next = std::min(next, lastRead_ + kBootSilence);
  if (!inBootLoader_ && !received_.empty()) next = std::min(next, lastRead_ + kStaleInput);
  if (options_.streamReportsEveryMs > 0 && pty_->IsOpen()) next = std::min(next, nextReport_);
  return std::max(next, now);
}

void ControllerSim::RunTimers(SteadyTime now) {
  if (inBootLoader_ && now >= lastRead_ + kBootSilence) LeaveBootLoader("2 s without a byte");
  // lastRead_ moves with each read, so the second is counted from the latest bytes and not from
  // the start of the frame.
  if (!inBootLoader_ && !received_.empty() && now >= lastRead_ + kStaleInput) {
    skipped_.insert(skipped_.end(), received_.begin(), received_.end());
    Consume(received_.size());
    FlushSkipped("skipped: an unfinished frame went stale");
  }
  if (options_.streamReportsEveryMs > 0 && pty_->IsOpen() && now >= nextReport_) {
    const milliseconds period(options_.streamReportsEveryMs);
    nextReport_ += period;
    // Reports keep their beat when the thread is a little late and are not made up when it is very
    // late. With a period of 100 and a report due at 1000, a pass at 1030 sets 1100, while a pass
    // at 1250 sets 1350.
    if (nextReport_ <= now) nextReport_ = now + period;
    // A report is left out rather than queued behind one the utility has not
    // taken yet, so an unread line cannot build a backlog.
    if (!inBootLoader_ && !CurrentFaults().silent && transmitter_->Idle()) {
      char text[24];
      // The number rises only for reports that are sent, so those left out make no gap.
      const int n = std::snprintf(text, sizeof text, "REPORT %u", ++reportNumber_);
      std::vector<uint8_t> frame;
      {
        std::lock_guard lock(stateMutex_);
        frame = model_.Report(std::vector<uint8_t>(text, text + n));
      }
      transmitter_->Push({{{std::move(frame), {}}}, now});
    }
  }
}

void ControllerSim::CloseLine() {
  // A pulled adapter takes its device node with it. The name goes first, so
  // whoever sees the hang-up finds it gone.
  RemovePortLink(linkPath_, devicePath_);
  {
    // Waits for a write in progress to end before the descriptor goes.
    std::lock_guard lock(lineMutex_);
    pty_->Close();
  }
  // The flag keeps the old version in place, as the upload did not come to its end.
  if (inBootLoader_) LeaveBootLoader("the line is closed", true);
  // Bytes left here would keep the stale-input timer running on a closed line.
  received_.clear();
  receivedAt_.clear();
  log_.Add(true, {}, "hung up: the line is closed");
  {
    std::lock_guard lock(hungUpMutex_);
    // Set after the link, the terminal and the queues are dealt with, so HangUp does not report
    // success halfway through.
    hungUp_ = true;
  }
  hungUpChanged_.notify_all();
}

}  // namespace sim
