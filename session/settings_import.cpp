#include "settings_import.h"

#include <algorithm>

#include "timer_ids.h"

namespace {
// How often the start looks whether the link has answered everything.
constexpr unsigned kLinkPollMs = 20;
}  // namespace

std::vector<EntryRecordWrite> PlanImport(const ScheduleTable& current, const ScheduleTable& wanted) {
  std::vector<EntryRecordWrite> plan;
  for (int k = 0; k < kScheduleCount; ++k)
    for (const RecordWrite& write : WritesToMatch(current[k], wanted[k]))
      plan.push_back({k + 1, write});
  return plan;
}

SettingsImport::SettingsImport(ConnectionSession& session, const ScheduleTable& wanted,
                               std::vector<EntryRecordWrite> plan, QObject* parent)
    : QObject(parent),
      session_(session),
      wanted_(wanted),
      plan_(std::move(plan)),
      timers_([this](int id) { OnTimer(id); }, this) {
  connect(&session_, &ConnectionSession::entryWritten, this, [this] { OnWritten(); });
  connect(&session_, &ConnectionSession::writeUnanswered, this, [this] { OnUnanswered(); });
  connect(&session_, &ConnectionSession::entryRead, this, [this](int entry) { OnEntryRead(entry); });
  connect(&session_, &ConnectionSession::disconnected, this, [this] {
    if (Running()) End(Outcome::kConnectionEnded);
  });
}

SettingsImport::~SettingsImport() {
  if (phase_ == Phase::kWriting) session_.SetWritesChecked(false);
}

int SettingsImport::entryCount() const {
  std::set<int> entries;
  for (const EntryRecordWrite& w : plan_) entries.insert(w.entry);
  return static_cast<int>(entries.size());
}

bool SettingsImport::Start() {
  if (Running() || plan_.empty()) return false;
  if (session_.state() != ConnectionSession::State::kConnected) return false;
  session_.FlushPendingEdits();
  if (session_.state() != ConnectionSession::State::kConnected) return false;
  phase_ = Phase::kWaitingForLink;
  if (session_.LinkBusy()) {
    timers_.Set(kImportLinkQuietTimer, kLinkPollMs);
    return true;
  }
  StartWriting();
  return true;
}

void SettingsImport::OnTimer(int id) {
  if (id != kImportLinkQuietTimer || phase_ != Phase::kWaitingForLink) return;
  if (session_.LinkBusy()) return;
  timers_.Kill(kImportLinkQuietTimer);
  StartWriting();
}

void SettingsImport::StartWriting() {
  // Only now: a panel's edit still in flight before this point is not the
  // import's, and its lost answer ends the connection as always.
  session_.SetWritesChecked(true);
  phase_ = Phase::kWriting;
  WriteNext();
}

void SettingsImport::WriteNext() {
  if (next_ == plan_.size()) {
    End(Outcome::kCompleted);
    return;
  }
  // The user's disconnect lets the write in flight finish, and no more.
  if (session_.state() != ConnectionSession::State::kConnected) return;
  const EntryRecordWrite& w = plan_[next_];
  ControllerProtocol& controller = session_.controller();
  ScheduleRecord& record = controller.schedules[w.entry - 1];
  const ScheduleRecord& wanted = wanted_[w.entry - 1];
  const size_t end = std::min<size_t>(w.write.unit.offset + w.write.unit.count, kScheduleRecordSize);
  std::copy(wanted.bytes + w.write.unit.offset, wanted.bytes + end, record.bytes + w.write.unit.offset);
  touched_.insert(w.entry);
  // A link that takes no command is ending; disconnected() follows.
  controller.SendWriteEntry(w.entry, w.write.unit.offset, w.write.unit.count);
}

void SettingsImport::OnWritten() {
  if (phase_ != Phase::kWriting) return;
  ++next_;
  emit progress(written(), total());
  WriteNext();
}

void SettingsImport::OnUnanswered() {
  if (phase_ != Phase::kWriting) return;
  failedEntry_ = plan_[next_].entry;
  phase_ = Phase::kReadingBack;
  // The rest is ordinary again: an unanswered read means the controller is
  // gone, and the connection ends as lost.
  session_.SetWritesChecked(false);
  unread_ = touched_;
  for (int entry : touched_) session_.controller().SendReadEntry(entry);
}

void SettingsImport::OnEntryRead(int entry) {
  if (phase_ != Phase::kReadingBack) return;
  unread_.erase(entry);
  if (unread_.empty()) End(Outcome::kNotAcknowledged);
}

void SettingsImport::End(Outcome outcome) {
  timers_.Kill(kImportLinkQuietTimer);
  if (phase_ == Phase::kWriting) session_.SetWritesChecked(false);
  phase_ = Phase::kIdle;
  emit ended(outcome);
}
