// SPDX-License-Identifier: MIT
#include "entry_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCharFormat>

#include <algorithm>
#include <array>
#include <string_view>

#include "change_words.h"
#include "count_spin_box.h"
#include "form_template.h"
#include "lang_texts.h"
#include "link_timing.h"
#include "number_spin_box.h"
#include "send_string.h"
#include "text_colour.h"
#include "time_of_day_edit.h"
#include "ui_schedule_panel.h"
#include "widget_timing.h"

namespace {

constexpr int kSendCountMin = 1;
constexpr int kSendCountMax = 4;

QString Text(const char* key) { return QString::fromStdString(GetLangText(key)); }

// A row heading as a name: without its trailing colon.
QString WithoutColon(QString text) {
  text = text.trimmed();
  while (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

std::u16string_view CodeUnits(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

constexpr QRgb kMarkColour = qRgb(192, 0, 0);

// Why a token is marked, for the edit's tooltip.
QString MarkReason(const QString& token, TokenReading reading) {
  switch (reading) {
    case TokenReading::kRead: return {};
    case TokenReading::kReadInPart: {
      const std::vector<uint8_t> byte = ParseSendString(CodeUnits(token), 1);
      const QString read = byte.empty() ? QString() : QString::asprintf("%02X", byte[0]);
      return QString::fromStdString(
          FormatLangText("IDS_TIP_TOKEN_IN_PART", {token.toStdString(), read.toStdString()}));
    }
    case TokenReading::kNoByte:
      return QString::fromStdString(FormatLangText("IDS_TIP_TOKEN_NO_BYTE", {token.toStdString()}));
    case TokenReading::kPastCapacity:
      return QString::fromStdString(
          FormatLangText("IDS_TIP_TOKEN_PAST_CAPACITY",
                         {token.toStdString(), static_cast<int>(kPayloadCapacity)}));
  }
  return {};
}

// The typed line as it was probably meant: every token too long to be one
// gives its characters one by one; in text mode the blanks between such
// tokens become SP.
QString SpacedOut(const QString& line, const std::vector<TokenNote>& tokens, bool textMode) {
  QStringList pieces;
  for (const TokenNote& note : tokens) {
    if (note.length == 0) continue;
    const QString token =
        line.mid(static_cast<qsizetype>(note.begin), static_cast<qsizetype>(note.length));
    if (note.reading != TokenReading::kNoByte) {
      pieces << token;
      continue;
    }
    QStringList characters;
    for (QChar c : token) characters << QString(c);
    pieces << characters.join(QLatin1Char(' '));
  }
  return pieces.join(textMode ? QStringLiteral(" SP ") : QStringLiteral(" "));
}

void SelectItemWithData(QComboBox* list, int value) {
  const int index = list->findData(value);
  if (index >= 0) list->setCurrentIndex(index);  // else the selection stays
}

// Seconds with one decimal, as 0.5 and 3.0 and 0.0 show.
void SetSecondsLimits(NumberSpinBox* spin, double minimum, double maximum, double step) {
  spin->decimals = 1;
  spin->trimZeros = false;
  spin->minimum = minimum;
  spin->maximum = maximum;
  spin->step = step;
  spin->ApplyLimits();
}

// Marks the program's own changes of the controls for as long as it lives.
class ShowingControls {
 public:
  explicit ShowingControls(bool& showing) : showing_(showing), was_(showing) { showing_ = true; }
  ~ShowingControls() { showing_ = was_; }
  ShowingControls(const ShowingControls&) = delete;
  ShowingControls& operator=(const ShowingControls&) = delete;

 private:
  bool& showing_;
  const bool was_;
};

template <size_t N>
void FillList(QComboBox* list, const std::array<std::string_view, N>& texts) {
  list->clear();
  for (size_t i = 0; i < N; ++i)
    list->addItem(QString::fromLatin1(texts[i].data(), static_cast<int>(texts[i].size())),
                  static_cast<int>(i));
}

}  // namespace

EntryPanel::EntryPanel(unsigned entryIndex, ConnectionSession& session, const QFont& boldFont,
                       const DialogUnits& units, QWidget* parent)
    : QWidget(parent),
      entryIndex_(entryIndex),
      record_(entryIndex < kScheduleCount ? &shown_ : nullptr),
      session_(session),
      ui_(std::make_unique<Ui::SchedulePanel>()),
      timers_([this](int id) { OnTimer(id); }) {
  ui_->setupUi(this);
  ApplyDialogUnits(this, units);

  ui_->entryLabel->setFont(boldFont);
  ui_->entryLabel->setText(QStringLiteral("#%1").arg(entryIndex + 1, 2, 10, QLatin1Char('0')));
  SetTextColour(ui_->entryLabel, qRgb(37, 87, 255));
  SetTextColour(ui_->sensorHeading, qRgb(255, 0, 170));
  SetTextColour(ui_->timeHeading, qRgb(150, 49, 0));
  SetTextColour(ui_->actionHeading, qRgb(72, 115, 255));

  SetSecondsLimits(ui_->pulseLength, 0.5, 3.0, 0.5);
  SetSecondsLimits(ui_->replyTime, 0.0, 5.0, 0.1);
  ui_->sendCount->setRange(kSendCountMin, kSendCountMax);
  ui_->sendCount->setValue(kSendCountMin);
  FillLists();

  SetAccessibleTexts();
  FollowControls();
  // Nothing is shown from the record until the first refresh.
}

EntryPanel::~EntryPanel() = default;

std::array<QCheckBox*, kWeekdayCount> EntryPanel::WeekdayBoxes() const {
  return {ui_->sundayBox,   ui_->mondayBox, ui_->tuesdayBox, ui_->wednesdayBox,
          ui_->thursdayBox, ui_->fridayBox, ui_->saturdayBox};
}

void EntryPanel::FillLists() {
  ui_->baudList->clear();
  for (size_t i = 0; i < kBaudRates.size(); ++i)
    ui_->baudList->addItem(QString::number(kBaudRates[i]), static_cast<int>(i));
  FillList(ui_->dataBitsList, kDataBitsTexts);
  FillList(ui_->stopBitsList, kStopBitsTexts);
  FillList(ui_->parityList, kParityTexts);
}

void EntryPanel::FollowControls() {
  // toggled, not clicked: a screen reader's toggle action changes a box
  // without a click. The program's own changes of the boxes happen while
  // `showing_` is set and are ignored.
  const auto onToggle = [this](QAbstractButton* box, auto handler) {
    connect(box, &QAbstractButton::toggled, this, [this, handler](bool on) {
      if (!showing_) handler(on);
    });
  };
  onToggle(ui_->sensorOnBox, [this](bool on) { OnTriggerClicked(0, on); });
  onToggle(ui_->sensorOffBox, [this](bool on) { OnTriggerClicked(1, on); });
  onToggle(ui_->atTimeBox, [this](bool on) { OnTriggerClicked(2, on); });
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day) {
    onToggle(days[day], [this, day](bool on) {
      if (!ready_ || !record_) return;
      record_->setWeekday(day, on);
      Write(RecordChange::kWeekdays);
    });
  }
  onToggle(ui_->rs232Box, [this](bool on) {
    if (!ready_ || !record_) return;
    record_->setRs232(on);
    Write(RecordChange::kAction);
  });
  onToggle(ui_->rs485Box, [this](bool on) {
    if (!ready_ || !record_) return;
    record_->setRs485(on);
    Write(RecordChange::kAction);
  });
  onToggle(ui_->contactOnBox, [this](bool on) { OnContactClicked(0, on); });
  onToggle(ui_->contactOffBox, [this](bool on) { OnContactClicked(1, on); });
  onToggle(ui_->contactPulseBox, [this](bool on) { OnContactClicked(2, on); });
  onToggle(ui_->textModeBox, [this](bool on) { OnTextModeClicked(on); });
  connect(ui_->sendTestButton, &QPushButton::clicked, this, [this] {
    if (!ready_ || !EntryNumberForIndex(static_cast<int>(entryIndex_))) return;
    session_.RunEntry(static_cast<int>(entryIndex_) + 1);
  });

  // As with the boxes, any change the panel did not make itself is the
  // user's, whether a click, a key, or assistive technology made it.
  for (QComboBox* list : {ui_->baudList, ui_->dataBitsList, ui_->stopBitsList, ui_->parityList}) {
    connect(list, &QComboBox::currentIndexChanged, this, [this, list] {
      if (!showing_) OnListChosen(list);
    });
  }

  // The spin boxes' edits are read-only, but assistive technology may still
  // set a value or a text: that too is written, after the same delay.
  const auto delayWrite = [this](int id) {
    if (ready_ && !showing_) timers_.Set(id, WidgetTimes().delayedWriteMs);
  };
  connect(ui_->pulseLength, &NumberSpinBox::valueChanged, this,
          [delayWrite] { delayWrite(kPulseWriteTimer); });
  connect(ui_->replyTime, &NumberSpinBox::valueChanged, this,
          [delayWrite] { delayWrite(kReplyWriteTimer); });
  connect(ui_->sendCount, &QSpinBox::valueChanged, this,
          [delayWrite] { delayWrite(kCountWriteTimer); });
  connect(ui_->payloadEdit, &QLineEdit::textChanged, this, [this] {
    if (!showing_) payloadTyped_ = true;
    MarkPayloadSoon();
  });
  // The time is written after its last change whatever `ready` is; only the
  // user changes it, and only while the panel is enabled.
  connect(ui_->timePicker, &TimeOfDayEdit::userChanged, this,
          [this] { timers_.Set(kTimeWriteTimer, WidgetTimes().delayedWriteMs); });

  ui_->payloadEdit->installEventFilter(this);
}

// --- refresh ---

void EntryPanel::Refresh() {
  const ShowingControls showing(showing_);
  const bool connected = record_ && session_.Identified();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    child->setEnabled(connected);
  if (connected)
    Fill();
  else
    Clear();
}

void EntryPanel::Clear() {
  // Nothing of the last connection may be handed over to the next one; what
  // is dropped is remembered, so the window can name it.
  droppedEdit_ = false;
  for (int id : {kPulseWriteTimer, kReplyWriteTimer, kCountWriteTimer, kTimeWriteTimer}) {
    if (timers_.Active(id)) droppedEdit_ = true;
    timers_.Kill(id);
  }
  if (ready_ && payloadTyped_) droppedEdit_ = true;
  ready_ = false;
  payloadTyped_ = false;
  for (QCheckBox* box : findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly))
    box->setChecked(false);
  ui_->timePicker->ShowTime(TimeOfDay{});
  ui_->pulseLength->clear();
  ui_->payloadEdit->clear();
  ui_->sendCount->clear();
  // Emptied too, like the other edits: a reply time without an entry means
  // nothing.
  ui_->replyTime->clear();
  for (QComboBox* list : findChildren<QComboBox*>(Qt::FindDirectChildrenOnly))
    list->setCurrentIndex(-1);
  ShowErased(false);
}

void EntryPanel::Fill() {
  ready_ = false;
  droppedEdit_ = false;
  shown_ = session_.Record(static_cast<int>(entryIndex_) + 1);
  UpdateTriggerGroup();
  ui_->timePicker->ShowTime(record_->timeOfDay());
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day) days[day]->setChecked(record_->weekday(day));
  ui_->rs232Box->setChecked(record_->rs232());
  ui_->rs485Box->setChecked(record_->rs485());
  UpdateContactGroup();
  ui_->textModeBox->setChecked(record_->textMode());
  ShowPayload();
  payloadTyped_ = false;
  ui_->sendCount->setValue(
      std::clamp(record_->sendCountMinusOne() + 1, kSendCountMin, kSendCountMax));
  SelectItemWithData(ui_->baudList, record_->baudIndex());
  SelectItemWithData(ui_->dataBitsList, record_->dataBitsIndex());
  SelectItemWithData(ui_->parityList, record_->parityIndex());
  SelectItemWithData(ui_->stopBitsList, record_->stopBitsIndex());
  const double replySeconds = TenthsToReplySeconds(record_->replyTenths());
  ui_->replyTime->SetValue(replySeconds);
  ui_->replyTime->SyncPosition(replySeconds);
  ShowErased(IsErased(*record_));
  ready_ = true;
}

void EntryPanel::UpdateTriggerGroup() {
  const ShowingControls showing(showing_);
  const bool timeApplies = record_->usesTimeOfDay();
  ui_->timePicker->setEnabled(timeApplies);
  for (QCheckBox* day : WeekdayBoxes()) day->setEnabled(timeApplies);
  ui_->sensorOnBox->setChecked(record_->onSensorOn());
  ui_->sensorOffBox->setChecked(record_->onSensorOff());
  ui_->atTimeBox->setChecked(record_->atTimeWhileOn());
}

void EntryPanel::UpdateContactGroup() {
  const ShowingControls showing(showing_);
  const uint8_t halfSeconds = record_->triggerHalfSeconds();
  const bool pulse = halfSeconds != 0;
  ui_->pulseLength->setEnabled(pulse);
  ui_->pulseUnit->setEnabled(pulse);
  ui_->contactOnBox->setChecked(record_->contactOn());
  ui_->contactOffBox->setChecked(record_->contactOff());
  ui_->contactPulseBox->setChecked(pulse);
  const bool wasReady = ready_;
  ready_ = false;
  const double seconds = HalfSecondsToPulseSeconds(halfSeconds);
  ui_->pulseLength->SetValue(seconds);
  ui_->pulseLength->SyncPosition(seconds);
  ready_ = wasReady;
}

// An entry whose length byte is past the 50 bytes it holds (an erased entry
// reads 255) has no string to show: the edit stays empty.
void EntryPanel::ShowPayload() {
  std::span<const uint8_t> bytes;
  if (record_->payloadLength() <= kPayloadCapacity) bytes = record_->payload();
  const std::u16string line = FormatSendString(bytes, ui_->textModeBox->isChecked());
  ui_->payloadEdit->setText(QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size())));
}

// --- the user's changes ---

void EntryPanel::OnTriggerClicked(int bit, bool checked) {
  if (!ready_ || !record_) return;
  switch (bit) {
    case 0: record_->setOnSensorOn(checked); break;
    case 1: record_->setOnSensorOff(checked); break;
    default: record_->setAtTimeWhileOn(checked); break;
  }
  Write(RecordChange::kTrigger);
  UpdateTriggerGroup();
}

void EntryPanel::OnContactClicked(int member, bool checked) {
  if (!ready_ || !record_) return;
  switch (member) {
    case 0: record_->setContactOn(checked); break;
    case 1: record_->setContactOff(checked); break;
    default: record_->setTriggerHalfSeconds(checked ? 1 : 0); break;
  }
  Write(RecordChange::kAction);
  UpdateContactGroup();
}

void EntryPanel::OnTextModeClicked(bool checked) {
  if (!ready_ || !record_) return;
  // Clicking the box took the focus from the edit, which committed a change
  // already; this only makes sure of it.
  CommitPayload();
  record_->setTextMode(checked);
  Write(RecordChange::kLineFormat);
  RenderPayloadAgain();
}

void EntryPanel::OnListChosen(QComboBox* list) {
  if (!ready_ || !record_) return;
  const int chosen = list->currentData().toInt();
  if (list == ui_->baudList) {
    record_->setBaudIndex(static_cast<uint8_t>(chosen));
    Write(RecordChange::kBaudIndex);
    return;
  }
  if (list == ui_->dataBitsList)
    record_->setDataBitsIndex(chosen & 1);
  else if (list == ui_->stopBitsList)
    record_->setStopBitsIndex(chosen & 3);
  else
    record_->setParityIndex(chosen & 3);
  Write(RecordChange::kLineFormat);
}

void EntryPanel::FlushPendingWrites() {
  CommitPayload();
  for (int id : {kTimeWriteTimer, kPulseWriteTimer, kReplyWriteTimer, kCountWriteTimer})
    if (timers_.Active(id)) OnTimer(id);
}

void EntryPanel::OnTimer(int id) {
  timers_.Kill(id);  // each delayed write fires once
  if (!record_ || !ready_) return;
  const ShowingControls showing(showing_);
  switch (id) {
    case kPulseWriteTimer:
      // Only assistive technology reaches a disabled control; a user could
      // not have made that change, so the record's value is shown again.
      if (ui_->pulseLength->isEnabled()) {
        record_->setTriggerHalfSeconds(PulseSecondsToHalfSeconds(ui_->pulseLength->GetValue()));
        Write(RecordChange::kAction);
      }
      // A text set from outside may lie off the grid: show what was written.
      UpdateContactGroup();
      return;
    case kTimeWriteTimer:
      if (!ui_->timePicker->isEnabled()) {
        ui_->timePicker->ShowTime(record_->timeOfDay());
        return;
      }
      record_->setTimeOfDay(ui_->timePicker->shownTime());
      Write(RecordChange::kTimeOfDay);
      return;
    case kReplyWriteTimer:
      record_->setReplyTenths(ReplySecondsToTenths(ui_->replyTime->GetValue()));
      Write(RecordChange::kSendControl);
      ui_->replyTime->SetLimitedValue(TenthsToReplySeconds(record_->replyTenths()));
      return;
    case kCountWriteTimer:
      record_->setSendCountMinusOne(static_cast<uint8_t>(ui_->sendCount->value() - 1));
      Write(RecordChange::kSendControl);
      return;
    default: return;
  }
}

// Commits what the user typed, once, and only when it gives other bytes
// than the record holds. Only a change of the text that the panel did not
// make counts as typed (the edit's own modified flag would not do: clear()
// sets it, and assistive technology's setText clears it), so tabbing through
// a shown entry (an erased one included, whose bytes would never match a
// parsed line) writes nothing.
void EntryPanel::CommitPayload() {
  QLineEdit* edit = ui_->payloadEdit;
  if (!ready_ || !record_ || !payloadTyped_) return;
  payloadTyped_ = false;
  const QString line = edit->text();
  const SendStringReading reading = ReadSendString(CodeUnits(line), kPayloadCapacity);
  // A line that holds something but gives no byte would erase the entry's
  // send string: the user meant something else, so nothing is written.
  if (reading.bytes.empty() && !line.trimmed().isEmpty()) {
    if (say) {
      const QString spaced = SpacedOut(line, reading.tokens, ui_->textModeBox->isChecked());
      say(QString::fromStdString(FormatLangText("IDS_MSG_SEND_STRING_NO_BYTE",
                                                {line.toStdString(), spaced.toStdString()})),
          true);
    }
    return;
  }
  if (record_->setPayload(reading.bytes)) Write(RecordChange::kPayload);
  // The edit keeps the text as typed until the next refresh or re-render.
}

void EntryPanel::MarkPayloadSoon() {
  if (markQueued_) return;
  markQueued_ = true;
  // Not from inside the edit's own change: the marks go in as an input
  // method event, which the edit must not get while it handles a key.
  QMetaObject::invokeMethod(
      this,
      [this] {
        markQueued_ = false;
        MarkPayload();
      },
      Qt::QueuedConnection);
}

// Each token that did not read as written is underlined in red, with the
// reasons in the edit's tooltip. Text formats reach a line edit only as an
// input method event with nothing to commit, relative to the cursor.
void EntryPanel::MarkPayload() {
  QLineEdit* edit = ui_->payloadEdit;
  const QString line = edit->text();
  const SendStringReading reading = ReadSendString(CodeUnits(line), kPayloadCapacity);
  payloadMarks_.clear();
  QList<QInputMethodEvent::Attribute> formats;
  QStringList reasons;
  const int cursor = edit->cursorPosition();
  for (const TokenNote& note : reading.tokens) {
    if (note.reading == TokenReading::kRead || note.length == 0) continue;
    payloadMarks_.push_back(note);
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(QColor(kMarkColour));
    format.setForeground(QColor(kMarkColour));
    formats << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
                                            static_cast<int>(note.begin) - cursor,
                                            static_cast<int>(note.length), format);
    reasons << MarkReason(
        line.mid(static_cast<qsizetype>(note.begin), static_cast<qsizetype>(note.length)),
        note.reading);
  }
  QInputMethodEvent event(QString(), formats);
  QCoreApplication::sendEvent(edit, &event);
  edit->setToolTip(reasons.join(QLatin1Char('\n')));
}

// An erased entry holds 0xFF everywhere, which the controls would show as
// every box ticked and every value at its end: "not set" stands under its
// number and its controls are drawn greyed, still taking the user's change,
// until one is written.
void EntryPanel::ShowErased(bool erased) {
  shownAsErased_ = erased;
  ui_->notSetLabel->setText(Text("IDS_ENTRY_NOT_SET"));
  ui_->notSetLabel->setVisible(erased);
  for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QLabel*>(control)) continue;  // headings keep their colours
    if (!erased) {
      control->setPalette(QPalette());
      continue;
    }
    QPalette greyed = control->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      const QColor disabled = greyed.color(QPalette::Disabled, role);
      greyed.setColor(QPalette::Active, role, disabled);
      greyed.setColor(QPalette::Inactive, role, disabled);
    }
    control->setPalette(greyed);
  }
}

void EntryPanel::RenderPayloadAgain() {
  const ShowingControls showing(showing_);
  QLineEdit* edit = ui_->payloadEdit;
  const std::vector<uint8_t> bytes = ParseSendString(CodeUnits(edit->text()), kPayloadCapacity);
  const std::u16string line = FormatSendString(bytes, ui_->textModeBox->isChecked());
  edit->setText(QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size())));
}

void EntryPanel::Write(RecordChange change) {
  const WriteUnit unit = WriteUnitFor(change, *record_);
  session_.WriteUnit(static_cast<int>(entryIndex_) + 1, unit, WriteUnitBytes(*record_, unit));
  if (shownAsErased_) ShowErased(false);  // the user has begun to set it
}

// --- keys and focus ---

// Enter and Escape do nothing in a panel, wherever the panel is placed.
void EntryPanel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QWidget::keyPressEvent(event);
  }
}

bool EntryPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->payloadEdit && event->type() == QEvent::FocusOut) {
    // The edit's own context menu takes the focus for a moment; that is no
    // leaving.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) CommitPayload();
  }
  return QWidget::eventFilter(watched, event);
}

// --- texts ---

void EntryPanel::ApplyLanguage() {
  ui_->sensorHeading->setText(Text("IDC_SUBSCH_STATIC_SENSOR"));
  ui_->sensorOnBox->setText(Text("IDC_SUBSCH_CHECK_SENSORON"));
  ui_->sensorOffBox->setText(Text("IDC_SUBSCH_CHECK_SENSOROFF"));
  ui_->atTimeBox->setText(Text("IDC_SUBSCH_CHECK_SENSORATON"));
  ui_->timeHeading->setText(Text("IDC_SUBSCH_STATIC_RUNTIME"));
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day)
    days[day]->setText(Text(("IDC_SUBSCH_CHECK_WDAY" + std::to_string(day + 1)).c_str()));
  ui_->actionHeading->setText(Text("IDC_SUBSCH_STATIC_RUNSET"));
  ui_->rs232Box->setText(Text("IDC_SUBSCH_CHECK_RS232"));
  ui_->rs485Box->setText(Text("IDC_SUBSCH_CHECK_RS485"));
  ui_->contactOnBox->setText(Text("IDC_SUBSCH_CHECK_PDON"));
  ui_->contactOffBox->setText(Text("IDC_SUBSCH_CHECK_PDOFF"));
  ui_->contactPulseBox->setText(Text("IDC_SUBSCH_CHECK_PDTRIGGER"));
  ui_->pulseUnit->setText(Text("IDC_SUBSCH_STATIC_PDTRIGGERSEC"));
  ui_->textModeBox->setText(Text("IDC_SUBSCH_CHECK_ASC"));
  ui_->sendCountUnit->setText(Text("IDC_SUBSCH_STATIC_SENDCNT"));
  ui_->replyUnit->setText(Text("IDC_SUBSCH_STATIC_REPLYTIME"));
  ui_->sendTestButton->setText(Text("IDC_SUBSCH_BUTTON_SENDTEST"));
  ui_->notSetLabel->setText(Text("IDS_ENTRY_NOT_SET"));
  SetAccessibleTexts();
}

// Names follow the language: the entry's label and the control's own text,
// or the text beside it. Descriptions are fixed English handles that scripts
// and tests find a control by, whatever the language.
void EntryPanel::SetAccessibleTexts() {
  const QString entry = ui_->entryLabel->text();
  const QString number = entry.mid(1);
  const auto label = [&](QWidget* control, const QString& text, const char* handle) {
    const QString shown = text.trimmed();
    control->setAccessibleName(shown.isEmpty() ? entry : entry + QLatin1Char(' ') + shown);
    control->setAccessibleDescription(QStringLiteral("entry ") + number + QLatin1Char(' ') +
                                      QLatin1String(handle));
  };
  const auto own = [&](QAbstractButton* control, const char* handle) {
    label(control, control->text(), handle);
  };
  own(ui_->sensorOnBox, "sensor on");
  own(ui_->sensorOffBox, "sensor off");
  own(ui_->atTimeBox, "at time while on");
  label(ui_->timePicker, WithoutColon(ui_->timeHeading->text()), "time");
  static constexpr const char* kDays[kWeekdayCount] = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day) own(days[day], kDays[day]);
  own(ui_->rs232Box, "rs232");
  own(ui_->rs485Box, "rs485");
  own(ui_->contactOnBox, "contact on");
  own(ui_->contactOffBox, "contact off");
  own(ui_->contactPulseBox, "contact trigger");
  label(ui_->pulseLength, ui_->contactPulseBox->text() + QLatin1Char(' ') + ui_->pulseUnit->text(),
        "pulse length");
  own(ui_->textModeBox, "text mode");
  label(ui_->payloadEdit, ui_->textModeBox->text(), "payload");
  label(ui_->sendCount, ui_->sendCountUnit->text(), "send count");
  label(ui_->baudList, QString(), "baud rate");
  label(ui_->dataBitsList, QString(), "data bits");
  label(ui_->stopBitsList, QString(), "stop bits");
  label(ui_->parityList, QString(), "parity");
  label(ui_->replyTime, ui_->replyUnit->text(), "reply time");
  own(ui_->sendTestButton, "send test");
}
