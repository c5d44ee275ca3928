// SPDX-License-Identifier: MIT
// The panel of one schedule entry (dialog 1805): it shows the entry's record
// in the controller's table and writes each change the user makes back to
// the controller as the few bytes that changed: at once for a click or a
// list choice, half a second after the last step of the time, the pulse
// length, the reply time or the send count, and for the send string when
// its edit loses the focus after the user changed it.
//
// Only a user's action writes. Every change of a control that the panel did
// not make itself is the user's, whether a click, a key or assistive
// technology made it: the panel marks its own changes (`showing_`), and
// `ready` is 0 from a clearing until the panel is filled from the controller
// again. So showing a record, a language switch or a disconnected refresh
// never sends a byte, and nothing typed before a connection ended is handed
// to the next one.
//
// User-interface thread only. The panel keeps the record it shows, taken
// from the session when it is filled; each change is made to that copy and
// handed to the session as the write unit's bytes.
#pragma once

#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "connection_session.h"
#include "control_timers.h"
#include "dialog_units.h"
#include "schedule_record.h"
#include "send_string.h"

class QCheckBox;
class QComboBox;
namespace Ui {
class SchedulePanel;
}

class EntryPanel : public QWidget {
 public:
  // The delayed writes' timers, the panel's own.
  enum Timer { kPulseWriteTimer = 1, kReplyWriteTimer, kCountWriteTimer, kTimeWriteTimer };

  // `entryIndex` 0-39 binds the panel to that record of the controller's
  // table; from 40 on there is no record and the panel stays empty.
  EntryPanel(unsigned entryIndex, ConnectionSession& session, const QFont& boldFont,
             const DialogUnits& units, QWidget* parent = nullptr);
  ~EntryPanel() override;

  // Fills every control from the record while a controller is identified;
  // otherwise clears and disables the panel and drops pending delayed
  // writes (there is no link left to carry them).
  void Refresh();
  void ApplyLanguage();
  // Hands every pending edit to the link now: a send string typed but not
  // yet left, and the delayed writes still waiting for their half second.
  void FlushPendingWrites();

  // Where the panel tells the user what became of an edit: the text, and
  // whether it is a problem. Set before the panel is filled.
  std::function<void(const QString& text, bool problem)> say;

  // The tokens of the typed send string that did not mean what they seem
  // (read in part, no byte, past the capacity), as marked in the edit.
  const std::vector<TokenNote>& payloadMarks() const { return payloadMarks_; }
  // The last clearing dropped an edit the user had made and that had not
  // been handed to the link yet (a delayed write waiting, a send string
  // typed): the connection ended under it. Reset when the panel is filled.
  bool droppedEdit() const { return droppedEdit_; }
  // The entry is erased (every byte 0xFF) and shown as not set.
  bool shownAsErased() const { return shownAsErased_; }

  unsigned entryIndex() const { return entryIndex_; }
  bool ready() const { return ready_; }
  bool TimerActive(int id) const { return timers_.Active(id); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::array<QCheckBox*, kWeekdayCount> WeekdayBoxes() const;
  void FillLists();
  void FollowControls();
  void Clear();
  void Fill();
  void UpdateTriggerGroup();
  void UpdateContactGroup();
  void ShowPayload();
  void SetAccessibleTexts();

  void OnTriggerClicked(int bit, bool checked);
  void OnContactClicked(int member, bool checked);
  void OnTextModeClicked(bool checked);
  void OnListChosen(QComboBox* list);
  void OnTimer(int id);
  void CommitPayload();
  // Marks the send string's tokens that did not read as written, soon
  // after its text changed.
  void MarkPayloadSoon();
  void MarkPayload();
  void ShowErased(bool erased);
  void RenderPayloadAgain();
  void Write(RecordChange change);

  const unsigned entryIndex_;
  ScheduleRecord shown_;
  // The shown record; null for a panel past the fortieth entry.
  ScheduleRecord* const record_;
  ConnectionSession& session_;
  std::unique_ptr<Ui::SchedulePanel> ui_;
  ControlTimers timers_;
  bool ready_ = false;
  bool showing_ = false;       // the panel itself is setting its controls
  bool payloadTyped_ = false;  // the send string's text changed since shown
  bool markQueued_ = false;
  bool droppedEdit_ = false;
  bool shownAsErased_ = false;
  std::vector<TokenNote> payloadMarks_;
};
