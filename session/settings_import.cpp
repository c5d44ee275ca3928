// SPDX-License-Identifier: MIT
#include "settings_import.h"

#include <algorithm>

std::vector<EntryRecordWrite> PlanImport(const ScheduleTable& current,
                                         const ScheduleTable& wanted) {
  std::vector<EntryRecordWrite> plan;
  for (int k = 0; k < kScheduleCount; ++k)
    for (const RecordWrite& write : WritesToMatch(current[k], wanted[k]))
      plan.push_back({k + 1, write});
  return plan;
}

ImportPlan PlanImportFromFile(const ScheduleTable& current, const HexImage& file,
                              const ChangeWords& words) {
  ImportPlan plan;
  plan.wanted = RecordsWithFile(current, file);
  plan.writes = PlanImport(current, plan.wanted);
  plan.lines = DescribeImport(current, plan.wanted, words);
  return plan;
}

SettingsImport::SettingsImport(ConnectionSession& session, const ScheduleTable& wanted,
                               std::vector<EntryRecordWrite> plan, QObject* parent)
    : QObject(parent), session_(session), wanted_(wanted), plan_(std::move(plan)) {
  connect(&session_, &ConnectionSession::entryWritten, this, [this] { OnWritten(); });
  connect(&session_, &ConnectionSession::writeUnanswered, this, [this] { OnUnanswered(); });
  connect(&session_, &ConnectionSession::entryRead, this,
          [this](int entry) { OnEntryRead(entry); });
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
  // The writes of the panels go first and are answered: their 'H' replies
  // must not count as the import's.
  session_.WhenLinkQuiet([this] {
    if (phase_ == Phase::kWaitingForLink) StartWriting();
  });
  return true;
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
  touched_.insert(w.entry);
  // A link that takes no command is ending; disconnected() follows.
  session_.WriteUnit(w.entry, w.write.unit, WriteUnitBytes(wanted_[w.entry - 1], w.write.unit));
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
  for (int entry : touched_) session_.ReadEntry(entry);
}

void SettingsImport::OnEntryRead(int entry) {
  if (phase_ != Phase::kReadingBack) return;
  unread_.erase(entry);
  if (unread_.empty()) End(Outcome::kNotAcknowledged);
}

void SettingsImport::End(Outcome outcome) {
  if (phase_ == Phase::kWriting) session_.SetWritesChecked(false);
  phase_ = Phase::kIdle;
  emit ended(outcome);
}
