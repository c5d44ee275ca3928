// SPDX-License-Identifier: MIT
// The main form's word on what the controller confirmed: a write it
// acknowledged, an entry it ran and what it reported sending, and the edits
// a lost connection took with it, and reconnecting by itself.
#include <QCheckBox>

#include <algorithm>

#include "change_words.h"
#include "entry_panel.h"
#include "import_texts.h"
#include "lang_texts.h"
#include "link_target.h"
#include "main_form.h"
#include "reconnect_setting.h"
#include "schedule_page.h"
#include "ui_main_form.h"
#include "update_page.h"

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

std::string MainForm::EndedPlace() const {
  const LinkTarget& target = session_.endedTarget();
  std::string where = TargetText(target);
  if (!target.IsNetwork()) {
    const std::string& device = session_.endedDevice();
    if (!device.empty()) where += " (" + device + ")";
  }
  return where;
}

std::string MainForm::UnwrittenEntriesText() const {
  // The writes the link still held, and the edits the panels had not handed
  // over yet: none of them reached the controller.
  std::vector<int> unwritten = session_.unwrittenEntries();
  for (SchedulePage* page : schedulePages_)
    for (int i = 0; page && i < SchedulePage::kPanelsPerPage; ++i)
      if (EntryPanel* panel = page->panel(i); panel && panel->droppedEdit())
        unwritten.push_back(static_cast<int>(panel->entryIndex()) + 1);
  std::sort(unwritten.begin(), unwritten.end());
  unwritten.erase(std::unique(unwritten.begin(), unwritten.end()), unwritten.end());
  std::string entries;
  for (int entry : unwritten) {
    if (!entries.empty()) entries += ", ";
    char label[8];
    std::snprintf(label, sizeof label, "#%02d", entry);
    entries += label;
  }
  return entries;
}

QString MainForm::LostConnectionText(ConnectionSession::EndReason reason) const {
  const std::string where = EndedPlace();
  std::string text;
  if (reason == ConnectionSession::EndReason::kLineGone)
    text = session_.endedTarget().IsNetwork() ? FormatLangText("IDS_MSG_SERVER_CLOSED", {where})
                                              : FormatLangText("IDS_MSG_PORT_WENT_AWAY", {where});
  else
    text = FormatLangText("IDS_MSG_CONTROLLER_LOST", {where});
  const std::string entries = UnwrittenEntriesText();
  if (entries.empty()) return QString::fromStdString(text);
  return QString::fromStdString(text + ' ' + FormatLangText("IDS_MSG_NOT_WRITTEN", {entries}));
}

// --- reconnecting by itself ---

void MainForm::FollowReconnector() {
  ui_->reconnectBox->setChecked(ReadReconnectSetting());
  reconnector_.SetAutomatic(ui_->reconnectBox->isChecked());
  // clicked, not toggled: only the user's choice is remembered.
  connect(ui_->reconnectBox, &QCheckBox::clicked, this, [this](bool on) {
    reconnector_.SetAutomatic(on);
    WriteReconnectSetting(on);
    // Unticked while it waits for a lost connection: the wait ends too. The
    // wait after an upload is not the box's.
    if (!on && reconnector_.Active() && reconnector_.cause() == Reconnector::Cause::kLost)
      StopReconnecting();
  });
  reconnector_.acceptOther = [this](const QString& expected, const QString& found) {
    const std::string text = FormatLangText(
        "IDS_MSG_RECONNECT_OTHER",
        {TargetText(session_.CurrentTarget()), found.toStdString(), expected.toStdString()});
    // No is the default: a controller the user did not choose is not kept
    // by a stray Enter.
    return askYesNo(QString::fromStdString(MessagePart(text)),
                    QString::fromStdString(CaptionPart(text)), QMessageBox::No);
  };
  using Reason = ConnectionSession::EndReason;
  // Said once the panels, too, have heard of the end and know their
  // dropped edits (ShowReconnectWait).
  connect(&reconnector_, &Reconnector::waiting, this,
          [this](Reconnector::Cause cause, Reason reason) {
            lostEnd_ = {cause, reason};
          });
  connect(&reconnector_, &Reconnector::reconnected, this,
          [this](Reconnector::Cause cause) { ShowReconnected(cause); });
  connect(&reconnector_, &Reconnector::gaveUp, this, [this] {
    SetStatus(lostText_ + QLatin1Char('\n') +
                  QString::fromStdString(FormatLangText("IDS_MSG_RECONNECT_GAVE_UP",
                                                        {lostPlace_, reconnector_.limitSeconds()})),
              kErrorColour);
  });
  // Where the other one answered: the attempt's own place, just ended.
  connect(&reconnector_, &Reconnector::refusedOther, this, [this](const QString& found) {
    SetStatus(QString::fromStdString(
                  FormatLangText("IDS_MSG_RECONNECT_REFUSED", {found.toStdString(), EndedPlace()})),
              kErrorColour);
  });
  connect(updatePage_, &UpdatePage::restarting, this, [this] { reconnector_.ExpectRestart(); });
}

void MainForm::ShowReconnectWait() {
  if (lostEnd_) {
    const bool restart = lostEnd_->first == Reconnector::Cause::kRestart;
    lostText_ = restart ? QString::fromStdString(GetLangText("IDS_MSG_RESTARTING"))
                        : LostConnectionText(lostEnd_->second);
    lostPlace_ = EndedPlace();
    lostEdits_ = UnwrittenEntriesText();
    lostColour_ = restart ? qRgb(0, 0, 0) : kErrorColour;
    lostEnd_.reset();
  }
  SetStatus(lostText_ + QLatin1Char('\n') +
                QString::fromStdString(FormatLangText("IDS_MSG_RECONNECT_WAITING",
                                                      {lostPlace_, reconnector_.limitSeconds()})),
            lostColour_);
}

void MainForm::ShowReconnected(Reconnector::Cause cause) {
  if (!session_.Identified()) return;  // lost again before this was said
  const std::array<uint8_t, 4> version = session_.ControllerVersion();
  std::string text = FormatLangText(
      cause == Reconnector::Cause::kRestart ? "IDS_MSG_NOW_RUNS" : "IDS_MSG_RECONNECTED",
      {session_.ControllerName().toStdString(), version[0], version[1], version[2], version[3],
       session_.connectedPlace().toStdString()});
  // Reconnecting brings the controller back, not the edits that were lost.
  if (!lostEdits_.empty()) text += ' ' + FormatLangText("IDS_MSG_LOST_EDITS", {lostEdits_});
  SetStatus(QString::fromStdString(text), lostEdits_.empty() ? qRgb(0, 0, 0) : kErrorColour);
}
