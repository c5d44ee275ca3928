// SPDX-License-Identifier: MIT
// One import of all settings into the connected controller: the changed
// write units, one command at a time, each applied to the utility's copy of
// the record just before its command is queued (as the panels do).
//
//   Start          the views hand over their pending edits; once the link
//                  is quiet (every earlier command answered: their 'H'
//                  replies must not count as the import's), the first write
//                  goes.
//   'H' reply      the write is done (the answer that ended its job):
//                  progress(), then the next write.
//   no 'H' reply   the import stops: the entries it touched are read again,
//                  so the copy (and the pages) hold what the controller
//                  really has, and then ended(kNotAcknowledged).
//   disconnected   ended(kConnectionEnded), at whatever point.
//
// One write at a time keeps a failed write the only one in flight: nothing
// of the import is left queued behind it. It costs the line nothing: the
// link pauses 10 ms after every job anyway, and the next write is queued
// within that pause (about 2 ms after its reply ends).
//
// User-interface thread only.
#pragma once

#include <QObject>

#include <set>
#include <string>
#include <vector>

#include "change_words.h"
#include "connection_session.h"
#include "intel_hex.h"
#include "record_writes.h"
#include "settings_image.h"

struct EntryRecordWrite {
  int entry = 0;  // 1 to 40
  RecordWrite write;
};

// Every changed unit of the forty entries, entry by entry.
std::vector<EntryRecordWrite> PlanImport(const ScheduleTable& current, const ScheduleTable& wanted);

// What an import of a settings file does to what the controller holds: the
// records it wants, the writes that get there, and the preview's lines, one
// for every write, in `words`. The window asks with the lines; the scripted
// import prints them.
struct ImportPlan {
  ScheduleTable wanted;
  std::vector<EntryRecordWrite> writes;
  std::vector<std::string> lines;
};
ImportPlan PlanImportFromFile(const ScheduleTable& current, const HexImage& file,
                              const ChangeWords& words);

class SettingsImport : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { kCompleted, kNotAcknowledged, kConnectionEnded };
  Q_ENUM(Outcome)

  SettingsImport(ConnectionSession& session, const ScheduleTable& wanted,
                 std::vector<EntryRecordWrite> plan, QObject* parent = nullptr);
  ~SettingsImport() override;

  // False, and nothing runs, without a connected controller or with nothing
  // to write.
  bool Start();
  bool Running() const { return phase_ != Phase::kIdle; }
  int total() const { return static_cast<int>(plan_.size()); }
  int written() const { return static_cast<int>(next_); }
  // The entries that get at least one write.
  int entryCount() const;
  // The entry whose write went unanswered; 0 otherwise.
  int failedEntry() const { return failedEntry_; }

 signals:
  // `done` of `total` writes acknowledged.
  void progress(int done, int total);
  void ended(SettingsImport::Outcome outcome);

 private:
  enum class Phase { kIdle, kWaitingForLink, kWriting, kReadingBack };

  void StartWriting();
  void WriteNext();
  void OnWritten();
  void OnUnanswered();
  void OnEntryRead(int entry);
  void End(Outcome outcome);

  ConnectionSession& session_;
  const ScheduleTable wanted_;
  const std::vector<EntryRecordWrite> plan_;
  Phase phase_ = Phase::kIdle;
  size_t next_ = 0;  // writes acknowledged; the one in flight is plan_[next_]
  std::set<int> touched_;
  std::set<int> unread_;
  int failedEntry_ = 0;
};
