// SPDX-License-Identifier: MIT
// The main form's word on what the controller confirmed: a write it
// acknowledged, an entry it ran and what it reported sending, and the edits
// a lost connection took with it.
#include <algorithm>

#include "change_words.h"
#include "entry_panel.h"
#include "import_texts.h"
#include "lang_texts.h"
#include "link_target.h"
#include "main_form.h"
#include "schedule_page.h"

void MainForm::FollowFeedback() {
  using Session = ConnectionSession;
  connect(&session_, &Session::unitWritten, this,
          [this](int entry, WriteUnit unit, const QByteArray& bytes) {
            ShowWritten(entry, unit, bytes);
          });
  connect(&session_, &Session::entryRan, this, [this](int entry) { ShowRan(entry); });
  connect(&session_, &Session::reportBytes, this,
          [this](const QByteArray& bytes) { ShowRunReport(bytes); });
  connect(&session_, &Session::stateChanged, this, [this] { ranEntry_ = 0; });
}

void MainForm::ShowWritten(int entry, WriteUnit unit, const QByteArray& bytes) {
  // An import counts its own writes on the status line.
  if (import_) return;
  // The words of what was acknowledged, not of a later edit already queued.
  // (The session took only units inside the record.)
  ScheduleRecord record = session_.Record(entry);
  std::copy(bytes.begin(), bytes.end(), record.bytes + unit.offset);
  const ChangeWords words = ChangeWordsFromLanguage();
  const std::string text =
      unit.offset == kOffsetPayloadLength
          ? FormatLangText("IDS_MSG_SEND_STRING_WRITTEN",
                           {entry, words.payload, SendStringWords(record, words)})
          : FormatLangText("IDS_MSG_WRITTEN", {DescribeUnit(entry, record, unit, words)});
  SetStatus(QString::fromStdString(text), qRgb(0, 0, 0));
}

void MainForm::ShowRan(int entry) {
  ranEntry_ = entry;
  SetStatus(QString::fromStdString(FormatLangText("IDS_MSG_RAN", {entry})), qRgb(0, 0, 0));
}

// The controller's report after a run is what that run sent: it goes to the
// status line once, in the words of the entry's own text mode. Other reports
// are the monitor's alone.
void MainForm::ShowRunReport(const QByteArray& bytes) {
  if (ranEntry_ == 0) return;
  const int entry = ranEntry_;
  ranEntry_ = 0;
  ScheduleRecord shown = session_.Record(entry);
  shown.setPayload(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(bytes.constData()),
      std::min<size_t>(static_cast<size_t>(bytes.size()), kPayloadCapacity)));
  const ChangeWords words = ChangeWordsFromLanguage();
  SetStatus(QString::fromStdString(
                FormatLangText("IDS_MSG_RAN_SENT", {entry, SendStringWords(shown, words)})),
            qRgb(0, 0, 0));
}

QString MainForm::LostConnectionText(ConnectionSession::EndReason reason) const {
  const LinkTarget& target = session_.endedTarget();
  std::string where = TargetText(target);
  if (!target.IsNetwork()) {
    const std::string& device = session_.endedDevice();
    if (!device.empty()) where += " (" + device + ")";
  }
  std::string text;
  if (reason == ConnectionSession::EndReason::kLineGone)
    text = target.IsNetwork() ? FormatLangText("IDS_MSG_SERVER_CLOSED", {where})
                              : FormatLangText("IDS_MSG_PORT_WENT_AWAY", {where});
  else
    text = FormatLangText("IDS_MSG_CONTROLLER_LOST", {where});
  // The writes the link still held, and the edits the panels had not handed
  // over yet: none of them reached the controller.
  std::vector<int> unwritten = session_.unwrittenEntries();
  for (SchedulePage* page : schedulePages_)
    for (int i = 0; page && i < SchedulePage::kPanelsPerPage; ++i)
      if (EntryPanel* panel = page->panel(i); panel && panel->droppedEdit())
        unwritten.push_back(static_cast<int>(panel->entryIndex()) + 1);
  std::sort(unwritten.begin(), unwritten.end());
  unwritten.erase(std::unique(unwritten.begin(), unwritten.end()), unwritten.end());
  if (unwritten.empty()) return QString::fromStdString(text);
  std::string entries;
  for (int entry : unwritten) {
    if (!entries.empty()) entries += ", ";
    char label[8];
    std::snprintf(label, sizeof label, "#%02d", entry);
    entries += label;
  }
  return QString::fromStdString(text + ' ' + FormatLangText("IDS_MSG_NOT_WRITTEN", {entries}));
}
