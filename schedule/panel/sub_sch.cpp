#include "sub_sch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <string_view>

#include "count_spin_box.h"
#include "form_template.h"
#include "lang_texts.h"
#include "link_timing.h"
#include "num_spin_ctrl.h"
#include "send_string.h"
#include "text_colour.h"
#include "time_of_day_edit.h"
#include "timer_ids.h"
#include "ui_schedule_panel.h"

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

void SelectItemWithData(QComboBox* list, int value) {
  const int index = list->findData(value);
  if (index >= 0) list->setCurrentIndex(index);  // else the selection stays
}

// Seconds with one decimal, as 0.5 and 3.0 and 0.0 show.
void SetSecondsLimits(CNumSpinCtrl* spin, double minimum, double maximum, double step) {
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

CSubSCH::CSubSCH(unsigned entryIndex, ConnectionSession& session, const QFont& boldFont,
                 const DialogUnits& units, QWidget* parent)
    : QWidget(parent),
      entryIndex_(entryIndex),
      record_(entryIndex < kScheduleCount ? &session.controller().schedules[entryIndex] : nullptr),
      session_(session),
      ui_(std::make_unique<Ui::SchedulePanel>()),
      timers_([this](int id) { OnTimer(id); }) {
  ui_->setupUi(this);
  ApplyDialogUnits(this, units);

  ui_->entryLabel5211->setFont(boldFont);
  ui_->entryLabel5211->setText(QStringLiteral("#%1").arg(entryIndex + 1, 2, 10, QLatin1Char('0')));
  SetTextColour(ui_->entryLabel5211, qRgb(37, 87, 255));
  SetTextColour(ui_->sensorHeading10100, qRgb(255, 0, 170));
  SetTextColour(ui_->timeHeading10101, qRgb(150, 49, 0));
  SetTextColour(ui_->actionHeading10102, qRgb(72, 115, 255));

  SetSecondsLimits(ui_->pulseLength2317, 0.5, 3.0, 0.5);
  SetSecondsLimits(ui_->replyTime2319, 0.0, 5.0, 0.1);
  ui_->sendCount2321->setRange(kSendCountMin, kSendCountMax);
  ui_->sendCount2321->setValue(kSendCountMin);
  FillLists();

  SetAccessibleTexts();
  FollowControls();
  // Nothing is shown from the record until the first refresh.
}

CSubSCH::~CSubSCH() = default;

std::array<QCheckBox*, kWeekdayCount> CSubSCH::WeekdayBoxes() const {
  return {ui_->weekdayBox10086, ui_->weekdayBox10087, ui_->weekdayBox10088, ui_->weekdayBox10089,
          ui_->weekdayBox10090, ui_->weekdayBox10091, ui_->weekdayBox10092};
}

void CSubSCH::FillLists() {
  ui_->baudList5214->clear();
  for (size_t i = 0; i < kBaudRates.size(); ++i)
    ui_->baudList5214->addItem(QString::number(kBaudRates[i]), static_cast<int>(i));
  FillList(ui_->dataBitsList5215, kDataBitsTexts);
  FillList(ui_->stopBitsList5216, kStopBitsTexts);
  FillList(ui_->parityList5217, kParityTexts);
}

void CSubSCH::FollowControls() {
  // toggled, not clicked: a screen reader's toggle action changes a box
  // without a click. The program's own changes of the boxes happen while
  // `showing_` is set and are ignored.
  const auto onToggle = [this](QAbstractButton* box, auto handler) {
    connect(box, &QAbstractButton::toggled, this, [this, handler](bool on) {
      if (!showing_) handler(on);
    });
  };
  onToggle(ui_->sensorOnBox10080, [this](bool on) { OnTriggerClicked(0, on); });
  onToggle(ui_->sensorOffBox10081, [this](bool on) { OnTriggerClicked(1, on); });
  onToggle(ui_->atTimeBox10084, [this](bool on) { OnTriggerClicked(2, on); });
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day) {
    onToggle(days[day], [this, day](bool on) {
      if (!ready_ || !record_) return;
      record_->setWeekday(day, on);
      Write(RecordChange::kWeekdays);
    });
  }
  onToggle(ui_->rs232Box10082, [this](bool on) {
    if (!ready_ || !record_) return;
    record_->setRs232(on);
    Write(RecordChange::kAction);
  });
  onToggle(ui_->rs485Box10083, [this](bool on) {
    if (!ready_ || !record_) return;
    record_->setRs485(on);
    Write(RecordChange::kAction);
  });
  onToggle(ui_->contactOnBox10093, [this](bool on) { OnContactClicked(0, on); });
  onToggle(ui_->contactOffBox10094, [this](bool on) { OnContactClicked(1, on); });
  onToggle(ui_->contactPulseBox10095, [this](bool on) { OnContactClicked(2, on); });
  onToggle(ui_->textModeBox10097, [this](bool on) { OnTextModeClicked(on); });
  connect(ui_->sendTestButton5218, &QPushButton::clicked, this, [this] {
    if (!ready_ || !EntryNumberForIndex(static_cast<int>(entryIndex_))) return;
    session_.controller().SendRunEntry(static_cast<uint8_t>(entryIndex_ + 1),
                                       Timing().replyTimeoutMs);
  });

  // As with the boxes, any change the panel did not make itself is the
  // user's, whether a click, a key, or assistive technology made it.
  for (QComboBox* list : {ui_->baudList5214, ui_->dataBitsList5215, ui_->stopBitsList5216,
                          ui_->parityList5217}) {
    const int id = list->property("controlId").toInt();
    connect(list, &QComboBox::currentIndexChanged, this, [this, id] {
      if (!showing_) OnListChosen(id);
    });
  }

  // The spin boxes' edits are read-only, but assistive technology may still
  // set a value or a text: that too is written, after the same delay.
  const auto delayWrite = [this](int id) {
    if (ready_ && !showing_) timers_.Set(id, Timing().delayedWriteMs);
  };
  connect(ui_->pulseLength2317, &CNumSpinCtrl::valueChanged, this,
          [delayWrite] { delayWrite(kPanelPulseWriteTimer); });
  connect(ui_->replyTime2319, &CNumSpinCtrl::valueChanged, this,
          [delayWrite] { delayWrite(kPanelReplyWriteTimer); });
  connect(ui_->sendCount2321, &QSpinBox::valueChanged, this,
          [delayWrite] { delayWrite(kPanelCountWriteTimer); });
  connect(ui_->payloadEdit5213, &QLineEdit::textChanged, this, [this] {
    if (!showing_) payloadTyped_ = true;
  });
  // The time is written after its last change whatever `ready` is; only the
  // user changes it, and only while the panel is enabled.
  connect(ui_->timePicker10085, &TimeOfDayEdit::userChanged, this,
          [this] { timers_.Set(kPanelTimeWriteTimer, Timing().delayedWriteMs); });

  ui_->payloadEdit5213->installEventFilter(this);
}

// --- refresh ---

void CSubSCH::Refresh() {
  const ShowingControls showing(showing_);
  const bool connected = record_ && session_.Identified();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    child->setEnabled(connected);
  if (connected)
    Fill();
  else
    Clear();
}

void CSubSCH::Clear() {
  // Nothing of the last connection may be handed over to the next one.
  ready_ = false;
  payloadTyped_ = false;
  for (int id : {kPanelPulseWriteTimer, kPanelReplyWriteTimer, kPanelCountWriteTimer,
                 kPanelTimeWriteTimer})
    timers_.Kill(id);
  for (QCheckBox* box : findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly)) box->setChecked(false);
  ui_->timePicker10085->ShowTime(TimeOfDay{});
  ui_->pulseLength2317->clear();
  ui_->payloadEdit5213->clear();
  ui_->sendCount2321->clear();
  // Emptied too, like the other edits: a reply time without an entry means
  // nothing.
  ui_->replyTime2319->clear();
  for (QComboBox* list : findChildren<QComboBox*>(Qt::FindDirectChildrenOnly))
    list->setCurrentIndex(-1);
}

void CSubSCH::Fill() {
  ready_ = false;
  UpdateTriggerGroup();
  ui_->timePicker10085->ShowTime(record_->timeOfDay());
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day) days[day]->setChecked(record_->weekday(day));
  ui_->rs232Box10082->setChecked(record_->rs232());
  ui_->rs485Box10083->setChecked(record_->rs485());
  UpdateContactGroup();
  ui_->textModeBox10097->setChecked(record_->textMode());
  ShowPayload();
  payloadTyped_ = false;
  ui_->sendCount2321->setValue(
      std::clamp(record_->sendCountMinusOne() + 1, kSendCountMin, kSendCountMax));
  SelectItemWithData(ui_->baudList5214, record_->baudIndex());
  SelectItemWithData(ui_->dataBitsList5215, record_->dataBitsIndex());
  SelectItemWithData(ui_->parityList5217, record_->parityIndex());
  SelectItemWithData(ui_->stopBitsList5216, record_->stopBitsIndex());
  const double replySeconds = TenthsToReplySeconds(record_->replyTenths());
  ui_->replyTime2319->SetValue(replySeconds);
  ui_->replyTime2319->SyncPosition(replySeconds);
  ready_ = true;
}

void CSubSCH::UpdateTriggerGroup() {
  const ShowingControls showing(showing_);
  const bool timeApplies = record_->usesTimeOfDay();
  ui_->timePicker10085->setEnabled(timeApplies);
  for (QCheckBox* day : WeekdayBoxes()) day->setEnabled(timeApplies);
  ui_->sensorOnBox10080->setChecked(record_->onSensorOn());
  ui_->sensorOffBox10081->setChecked(record_->onSensorOff());
  ui_->atTimeBox10084->setChecked(record_->atTimeWhileOn());
}

void CSubSCH::UpdateContactGroup() {
  const ShowingControls showing(showing_);
  const uint8_t halfSeconds = record_->triggerHalfSeconds();
  const bool pulse = halfSeconds != 0;
  ui_->pulseLength2317->setEnabled(pulse);
  ui_->pulseUnit10096->setEnabled(pulse);
  ui_->contactOnBox10093->setChecked(record_->contactOn());
  ui_->contactOffBox10094->setChecked(record_->contactOff());
  ui_->contactPulseBox10095->setChecked(pulse);
  const bool wasReady = ready_;
  ready_ = false;
  const double seconds = HalfSecondsToPulseSeconds(halfSeconds);
  ui_->pulseLength2317->SetValue(seconds);
  ui_->pulseLength2317->SyncPosition(seconds);
  ready_ = wasReady;
}

// An entry whose length byte is past the 50 bytes it holds (an erased entry
// reads 255) has no string to show: the edit stays empty.
void CSubSCH::ShowPayload() {
  std::span<const uint8_t> bytes;
  if (record_->payloadLength() <= kPayloadCapacity) bytes = record_->payload();
  const std::u16string line = FormatSendString(bytes, ui_->textModeBox10097->isChecked());
  ui_->payloadEdit5213->setText(
      QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size())));
}

// --- the user's changes ---

void CSubSCH::OnTriggerClicked(int bit, bool checked) {
  if (!ready_ || !record_) return;
  switch (bit) {
    case 0: record_->setOnSensorOn(checked); break;
    case 1: record_->setOnSensorOff(checked); break;
    default: record_->setAtTimeWhileOn(checked); break;
  }
  Write(RecordChange::kTrigger);
  UpdateTriggerGroup();
}

void CSubSCH::OnContactClicked(int member, bool checked) {
  if (!ready_ || !record_) return;
  switch (member) {
    case 0: record_->setContactOn(checked); break;
    case 1: record_->setContactOff(checked); break;
    default: record_->setTriggerHalfSeconds(checked ? 1 : 0); break;
  }
  Write(RecordChange::kAction);
  UpdateContactGroup();
}

void CSubSCH::OnTextModeClicked(bool checked) {
  if (!ready_ || !record_) return;
  // Clicking the box took the focus from the edit, which committed a change
  // already; this only makes sure of it.
  CommitPayload();
  record_->setTextMode(checked);
  Write(RecordChange::kLineFormat);
  RenderPayloadAgain();
}

void CSubSCH::OnListChosen(int id) {
  if (!ready_ || !record_) return;
  const auto chosen = [](QComboBox* list) { return list->currentData().toInt(); };
  switch (id) {
    case 5214:
      record_->setBaudIndex(static_cast<uint8_t>(chosen(ui_->baudList5214)));
      Write(RecordChange::kBaudIndex);
      return;
    case 5215: record_->setDataBitsIndex(chosen(ui_->dataBitsList5215) & 1); break;
    case 5216: record_->setStopBitsIndex(chosen(ui_->stopBitsList5216) & 3); break;
    case 5217: record_->setParityIndex(chosen(ui_->parityList5217) & 3); break;
    default: return;
  }
  Write(RecordChange::kLineFormat);
}

void CSubSCH::FlushPendingWrites() {
  CommitPayload();
  for (int id : {kPanelTimeWriteTimer, kPanelPulseWriteTimer, kPanelReplyWriteTimer,
                 kPanelCountWriteTimer})
    if (timers_.Active(id)) OnTimer(id);
}

void CSubSCH::OnTimer(int id) {
  timers_.Kill(id);  // each delayed write fires once
  if (!record_ || !ready_) return;
  const ShowingControls showing(showing_);
  switch (id) {
    case kPanelPulseWriteTimer:
      // Only assistive technology reaches a disabled control; a user could
      // not have made that change, so the record's value is shown again.
      if (ui_->pulseLength2317->isEnabled()) {
        record_->setTriggerHalfSeconds(PulseSecondsToHalfSeconds(ui_->pulseLength2317->GetValue()));
        Write(RecordChange::kAction);
      }
      // A text set from outside may lie off the grid: show what was written.
      UpdateContactGroup();
      return;
    case kPanelTimeWriteTimer:
      if (!ui_->timePicker10085->isEnabled()) {
        ui_->timePicker10085->ShowTime(record_->timeOfDay());
        return;
      }
      record_->setTimeOfDay(ui_->timePicker10085->shownTime());
      Write(RecordChange::kTimeOfDay);
      return;
    case kPanelReplyWriteTimer:
      record_->setReplyTenths(ReplySecondsToTenths(ui_->replyTime2319->GetValue()));
      Write(RecordChange::kSendControl);
      ui_->replyTime2319->SetLimitedValue(TenthsToReplySeconds(record_->replyTenths()));
      return;
    case kPanelCountWriteTimer:
      record_->setSendCountMinusOne(static_cast<uint8_t>(ui_->sendCount2321->value() - 1));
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
void CSubSCH::CommitPayload() {
  QLineEdit* edit = ui_->payloadEdit5213;
  if (!ready_ || !record_ || !payloadTyped_) return;
  payloadTyped_ = false;
  const std::vector<uint8_t> bytes = ParseSendString(CodeUnits(edit->text()), kPayloadCapacity);
  if (record_->setPayload(bytes)) Write(RecordChange::kPayload);
  // The edit keeps the text as typed until the next refresh or re-render.
}

void CSubSCH::RenderPayloadAgain() {
  const ShowingControls showing(showing_);
  QLineEdit* edit = ui_->payloadEdit5213;
  const std::vector<uint8_t> bytes = ParseSendString(CodeUnits(edit->text()), kPayloadCapacity);
  const std::u16string line = FormatSendString(bytes, ui_->textModeBox10097->isChecked());
  edit->setText(QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size())));
}

void CSubSCH::Write(RecordChange change) {
  const WriteUnit unit = WriteUnitFor(change, *record_);
  session_.controller().SendWriteEntry(static_cast<int>(entryIndex_) + 1, unit.offset, unit.count);
}

// --- keys and focus ---

// Enter and Escape do nothing in a panel, wherever the panel is placed.
void CSubSCH::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QWidget::keyPressEvent(event);
  }
}

bool CSubSCH::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->payloadEdit5213 && event->type() == QEvent::FocusOut) {
    // The edit's own context menu takes the focus for a moment; that is no
    // leaving.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) CommitPayload();
  }
  return QWidget::eventFilter(watched, event);
}

// --- texts ---

void CSubSCH::ApplyLanguage() {
  ui_->sensorHeading10100->setText(Text("IDC_SUBSCH_STATIC_SENSOR"));
  ui_->sensorOnBox10080->setText(Text("IDC_SUBSCH_CHECK_SENSORON"));
  ui_->sensorOffBox10081->setText(Text("IDC_SUBSCH_CHECK_SENSOROFF"));
  ui_->atTimeBox10084->setText(Text("IDC_SUBSCH_CHECK_SENSORATON"));
  ui_->timeHeading10101->setText(Text("IDC_SUBSCH_STATIC_RUNTIME"));
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day)
    days[day]->setText(Text(("IDC_SUBSCH_CHECK_WDAY" + std::to_string(day + 1)).c_str()));
  ui_->actionHeading10102->setText(Text("IDC_SUBSCH_STATIC_RUNSET"));
  ui_->rs232Box10082->setText(Text("IDC_SUBSCH_CHECK_RS232"));
  ui_->rs485Box10083->setText(Text("IDC_SUBSCH_CHECK_RS485"));
  ui_->contactOnBox10093->setText(Text("IDC_SUBSCH_CHECK_PDON"));
  ui_->contactOffBox10094->setText(Text("IDC_SUBSCH_CHECK_PDOFF"));
  ui_->contactPulseBox10095->setText(Text("IDC_SUBSCH_CHECK_PDTRIGGER"));
  ui_->pulseUnit10096->setText(Text("IDC_SUBSCH_STATIC_PDTRIGGERSEC"));
  ui_->textModeBox10097->setText(Text("IDC_SUBSCH_CHECK_ASC"));
  ui_->sendCountUnit10099->setText(Text("IDC_SUBSCH_STATIC_SENDCNT"));
  ui_->replyUnit10098->setText(Text("IDC_SUBSCH_STATIC_REPLYTIME"));
  ui_->sendTestButton5218->setText(Text("IDC_SUBSCH_BUTTON_SENDTEST"));
  SetAccessibleTexts();
}

// Names follow the language: the entry's label and the control's own text,
// or the text beside it. Descriptions are fixed English handles that scripts
// and tests find a control by, whatever the language.
void CSubSCH::SetAccessibleTexts() {
  const QString entry = ui_->entryLabel5211->text();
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
  own(ui_->sensorOnBox10080, "sensor on");
  own(ui_->sensorOffBox10081, "sensor off");
  own(ui_->atTimeBox10084, "at time while on");
  label(ui_->timePicker10085, WithoutColon(ui_->timeHeading10101->text()), "time");
  static constexpr const char* kDays[kWeekdayCount] = {
      "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  const std::array<QCheckBox*, kWeekdayCount> days = WeekdayBoxes();
  for (int day = 0; day < kWeekdayCount; ++day) own(days[day], kDays[day]);
  own(ui_->rs232Box10082, "rs232");
  own(ui_->rs485Box10083, "rs485");
  own(ui_->contactOnBox10093, "contact on");
  own(ui_->contactOffBox10094, "contact off");
  own(ui_->contactPulseBox10095, "contact trigger");
  label(ui_->pulseLength2317,
        ui_->contactPulseBox10095->text() + QLatin1Char(' ') + ui_->pulseUnit10096->text(),
        "pulse length");
  own(ui_->textModeBox10097, "text mode");
  label(ui_->payloadEdit5213, ui_->textModeBox10097->text(), "payload");
  label(ui_->sendCount2321, ui_->sendCountUnit10099->text(), "send count");
  label(ui_->baudList5214, QString(), "baud rate");
  label(ui_->dataBitsList5215, QString(), "data bits");
  label(ui_->stopBitsList5216, QString(), "stop bits");
  label(ui_->parityList5217, QString(), "parity");
  label(ui_->replyTime2319, ui_->replyUnit10098->text(), "reply time");
  own(ui_->sendTestButton5218, "send test");
}
