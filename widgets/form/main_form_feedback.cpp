// The main form's word on what the controller confirmed: a write it
// acknowledged, an entry it ran and what it reported sending, and the edits
// a lost connection took with it.
#include <algorithm>

#include "change_words.h"
#include "import_texts.h"
#include "lang_texts.h"
#include "main_form.h"
#include "widget_timing.h"

namespace {

QString Text(const char* key) { return QString::fromStdString(GetLangText(key)); }

}  // namespace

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
  ScheduleRecord record = session_.Record(entry);
  const size_t count =
      std::min<size_t>(static_cast<size_t>(bytes.size()),
                       kScheduleRecordSize - std::min<size_t>(unit.offset, kScheduleRecordSize));
  std::copy_n(reinterpret_cast<const uint8_t*>(bytes.constData()), count,
              record.bytes + unit.offset);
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

QString MainForm::LostConnectionText() const {
  QString text = Text("IDS_MSG_CONNECTION_LOST");
  const std::vector<int>& unwritten = session_.unwrittenEntries();
  if (unwritten.empty()) return text;
  std::string entries;
  for (int entry : unwritten) {
    if (!entries.empty()) entries += ", ";
    char label[8];
    std::snprintf(label, sizeof label, "#%02d", entry);
    entries += label;
  }
  return text + QLatin1Char(' ') +
         QString::fromStdString(FormatLangText("IDS_MSG_NOT_WRITTEN", {entries}));
}
