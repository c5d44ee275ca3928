/*
 * Turns button clicks, link notices and timer ticks into calls on the controller object, and shows
 * its state in the widgets. A connection starts in ToggleConnection, which creates a link and
 * begins a search; each timeout notice moves the search on, until a decoded identification reply
 * makes StartConnection request the entries, the status and the clock. The replies come back
 * through OnLinkMessage and drive the progress text, the enabling of controls and the clock
 * button. The controller's connected flag and link pointer are the shared state: they decide
 * whether a click or a timeout means start, cancel or disconnect.
 */
#include "main_form.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "auto_detect.h"
#include "command_line.h"
#include "debug_trace.h"
#include "form_template.h"
#include "lang_texts.h"
#include "language_files.h"
#include "link_timing.h"
#include "qt_translation.h"
#include "ui_main_form.h"

CMainForm* mainForm = nullptr;

namespace {

constexpr int kScheduleCountShown = 40;
constexpr int kTabCount = 10;
// Page area (control 1020) and the tab colour of the page selector.
constexpr QRgb kTabColour = qRgb(150, 49, 0);

QString Text(const char* key) { return QString::fromStdString(GetLangText(key)); }

bool SameIgnoringCase(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// No is the default button, so pressing Enter without choosing refuses. Any result other than Yes
// is false.
bool AskWithMessageBox(QWidget* owner, const QString& text, const QString& caption) {
  return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

CMainForm::CMainForm(CDURNOFunc& controller, std::string programFolder, const QFont& boldFont,
                     QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      programFolder_(std::move(programFolder)),
      ui_(std::make_unique<Ui::MainForm>()),
      notifier_(this),
      rxData_(RegisterMessage(kRxDataName)),
      rxTimeout_(RegisterMessage(kRxTimeoutName)),
      decoded_(RegisterMessage(kDecodedName)) {
  askYesNo = [this](const QString& text, const QString& caption) {
    return AskWithMessageBox(this, text, caption);
  };
  ui_->setupUi(this);
  // Has to come after setupUi and before BuildPages. BuildPages copies the geometry of
  // pageArea1020, which must be in pixels by then, and the page selector it adds is already sized
  // in pixels and must not be scaled again.
  ApplyDialogUnits(this, DialogUnits::ForFont(font()));
  setWindowTitle(QStringLiteral("DURNO+FORM"));

  ui_->versionText10109->setText(QStringLiteral("V2.0.0.1"));
  ui_->versionText10109->setFont(boldFont);
  mainForm = this;

  BuildPages(boldFont);
  ScanLanguages();

  ui_->connectionList1135->clear();
  ui_->connectionList1135->addItem(QStringLiteral("SERIAL"));
  ui_->connectionList1135->setCurrentIndex(0);
  TakeStartArguments();

  connect(ui_->connectButton1136, &QPushButton::clicked, this, [this] { ToggleConnection(); });
  connect(ui_->factoryResetButton1033, &QPushButton::clicked, this, [this] { AskFactoryReset(); });
  connect(ui_->timeSyncButton1034, &QPushButton::clicked, this, [this] { AskTimeSync(); });
  // The activated signal fires for a choice by the user, not for setCurrentIndex, so filling the
  // list in code does not load a language through this connection.
  connect(ui_->languageList10068, &QComboBox::activated, this, [this] { SelectLanguage(); });
  // Export and import of all settings have no action (1031, 1032).

  // First update.
  ui_->timeSyncButton1034->setText(Text("IDC_BUTTON_TIMESET2"));
  RefreshControlStates();
}

CMainForm::~CMainForm() {
  // The pointer is cleared only if it still names this form, so a form created later keeps its own
  // entry.
  if (mainForm == this) mainForm = nullptr;
  // The link must not notify a form that is gone.
  controller_.Disconnect();
  // notifyWindow points at notifier_, a member that is destroyed with the form.
  controller_.notifyWindow = nullptr;
}

// The ten schedule pages take tab indices 0 to 9 and the update page index 10, which ApplyLanguage
// relies on when it labels them. Tabs start without text. addTab hands each page to the selector,
// which then owns it, so the pages are never deleted here.
void CMainForm::BuildPages(const QFont&) {
  const DialogUnits units = DialogUnits::ForFont(font());
  pageSelector_ = new QTabWidget(this);
  pageSelector_->setObjectName(QStringLiteral("pageSelector1021"));
  pageSelector_->setTabPosition(QTabWidget::North);
  pageSelector_->setTabsClosable(false);
  QPalette palette = pageSelector_->palette();
  palette.setColor(QPalette::Highlight, QColor(kTabColour));
  pageSelector_->setPalette(palette);
  for (int k = 0; k < kTabCount; ++k) {
    schedulePages_[k] = new CTabPageDEF(k, units);
    schedulePages_[k]->setEnabled(true);
    pageSelector_->addTab(schedulePages_[k], QString());
  }
  updatePage_ = new CTabPageUPDATE(units);
  updatePage_->setEnabled(true);
  pageSelector_->addTab(updatePage_, QString());
  pageSelector_->setGeometry(ui_->pageArea1020->geometry());
}

// An ip= value wins; port= is looked up only when ip= gives nothing. With port=3 the text 3
// becomes the last entry of the connection list and is selected.
void CMainForm::TakeStartArguments() {
  char value[32];
  size_t length = GetCmdLineArg("ip=", value, sizeof value);
  if (length == 0) length = GetCmdLineArg("port=", value, sizeof value);
  if (length == 0) return;
  ui_->connectionList1135->addItem(QString::fromUtf8(value, static_cast<int>(length)));
  ui_->connectionList1135->setCurrentIndex(ui_->connectionList1135->count() - 1);
  // Queued, so the connection attempt waits for the event loop and does not run inside the
  // constructor, before the buttons are wired and the first update is done.
  QMetaObject::invokeMethod(this, [this] { ToggleConnection(); }, Qt::QueuedConnection);
}

// --- status line ---

void CMainForm::SetStatus(const QString& text, QRgb colour) {
  statusColour_ = colour;
  // Stops a pending clear, which would otherwise wipe the new text on behalf of an older message.
  // A caller that wants its text to expire must therefore start the timer after this call.
  notifier_.KillTimer(kStatusClearTimer);
  QPalette palette = ui_->statusLine1012->palette();
  palette.setColor(QPalette::WindowText, QColor(colour));
  ui_->statusLine1012->setPalette(palette);
  ui_->statusLine1012->setText(text);
}

void CMainForm::ClearStatus() { SetStatus(QString(), qRgb(0, 0, 0)); }

// --- enabling ---

void CMainForm::RefreshControlStates() {
  // Besides enabling controls, this stops the clock display, returns to the first tab and clears
  // the status line. Callers set their own status text afterwards, and the clock runs again only
  // when TakeOverClock handles the next clock reply.
  notifier_.KillTimer(kClockTimer);
  const bool identified = controller_.Identified();
  pageSelector_->setEnabled(identified);
  ui_->exportButton1031->setVisible(true);
  ui_->importButton1032->setVisible(true);
  ui_->timeSyncButton1034->setVisible(identified);
  for (QPushButton* button : {ui_->exportButton1031, ui_->importButton1032,
                              ui_->factoryResetButton1033, ui_->timeSyncButton1034})
    button->setEnabled(identified);
  for (QObject* child : schedulePages_[0]->children())
    if (auto* widget = qobject_cast<QWidget*>(child)) widget->setEnabled(identified);
  pageSelector_->setCurrentIndex(0);
  for (CTabPageDEF* page : schedulePages_) page->Refresh();
  ClearStatus();
}

// --- connecting ---

void CMainForm::ToggleConnection() {
  // A click has three meanings: disconnect when connected, cancel when a link exists that is still
  // searching, and otherwise start. OnTimeout and the factory reset timer also call this, to end a
  // connection.
  if (controller_.connected) {
    ui_->connectionList1135->setEnabled(true);
    controller_.Disconnect();
    // The state is reset before RefreshControlStates, which reads Identified() to decide what
    // stays enabled.
    controller_.ResetState();
    RefreshControlStates();
    SetStatus(Text("IDS_MSG_DISCONNECT"), qRgb(0, 0, 0));
    notifier_.SetTimer(kStatusClearTimer, Timing().statusClearMs);
    return;
  }
  if (controller_.link) {
    if (controller_.link->autoDetecting) {
      ui_->connectionList1135->setEnabled(true);
      controller_.Disconnect();
      controller_.ResetState();
    }
    ClearStatus();
    return;
  }
  const QString target = ui_->connectionList1135->currentText();
  // Set before the link is created, so that its first notice already has a receiver.
  controller_.notifyWindow = &notifier_;
  if (SameIgnoringCase(target, QStringLiteral("SERIAL"))) {
    ui_->connectionList1135->setEnabled(false);
    controller_.CreateLink();
    StartSearch();
    return;
  }
  // Another target is only remembered in the list.
  for (int i = 0; i < ui_->connectionList1135->count(); ++i)
    if (SameIgnoringCase(ui_->connectionList1135->itemText(i), target)) return;
  // Reached only when no entry matches, so a target typed again in different case is not listed
  // twice.
  ui_->connectionList1135->addItem(target);
}

void CMainForm::StartSearch() {
  // True begins a search; OnTimeout passes false to carry on with the one under way.
  AutoDetectStep(controller_, true);
  SetStatus(Text("IDS_MSG_SEARCH"), qRgb(0, 0, 0));
}

// --- the link's notices ---

void CMainForm::OnLinkMessage(const Message& message) {
  if (message.id == rxTimeout_)
    OnTimeout(message);
  else if (message.id == rxData_)
    OnReceived(message);
  else if (message.id == decoded_)
    OnDecoded(message);
}

void CMainForm::OnTimeout(const Message& message) {
  DebugTrace("RWM_SERIALPORT__RXTIMEOUT wParam = 0x%.2X, lParam = 0x%.2X\n",
             static_cast<unsigned>(message.wParam), static_cast<unsigned>(message.lParam));
  CDURNOComm* link = controller_.link.get();
  if (!link) return;
  // A timeout from a port other than the link's current one is stale and dropped. Port 0 is let
  // through for any link: the retry timer posts its timeout that way.
  if (message.wParam != 0 && static_cast<int>(message.wParam) != link->portNumber) return;
  link->answered = 1;
  link->ClosePort();
  // Once the search is over, a silent controller is a lost connection: say
  // so and go back to idle, rather than keep a connected look whose edits
  // would no longer reach anyone.
  if (controller_.connected) {
    ToggleConnection();
    return;
  }
  AutoDetectStep(controller_, false);
}

void CMainForm::OnReceived(const Message& message) {
  CDURNOComm* link = controller_.link.get();
  // Data notices have no such exception: the port must match, so a late notice from an earlier
  // port cannot touch the current queue.
  if (!link || static_cast<int>(message.wParam) != link->portNumber) return;
  // In firmware mode the bytes go to the update page and must not reach ProcessReceived, which
  // handles ordinary traffic from the same queue.
  if (updatePage_->FirmwareMode()) {
    uint8_t byte = 0;
    // The boot loader answers one byte at a time; a clump means trouble,
    // and the upload's own silence watch decides what follows.
    if (link->rxQueue.Length() == 1 && link->rxQueue.TakeByte(&byte))
      updatePage_->PostFirmwareByte(byte);
    else
      link->rxQueue.Reset();
    return;
  }
  controller_.ProcessReceived();
}

void CMainForm::OnDecoded(const Message& message) {
  // wParam holds the kind of reply; for an entry reply lParam holds the number shown as progress.
  switch (message.wParam) {
    case frames::kReplyIdent:
      // A repeated identification reply is ignored once connected, so the initial read is not
      // requested twice.
      if (!controller_.connected) StartConnection();
      break;
    case frames::kReplyEntry:
      ShowReadProgress(static_cast<int>(message.lParam));
      break;
    case frames::kReplyStatus:
      updatePage_->RefreshFirmwareInfo();
      // This also removes the progress text and stops the clock. StartConnection asks for the
      // clock after the status, so the clock reply that follows can start it again.
      RefreshControlStates();
      break;
    case frames::kReplySetClock:
    case frames::kReplyReadClock:
      TakeOverClock();
      break;
    default:
      break;
  }
}

void CMainForm::StartConnection() {
  // Set before anything is requested: from here on OnTimeout treats silence as a lost connection
  // and no longer as a step of the search.
  controller_.connected = 1;
  if (controller_.link) controller_.link->autoDetecting = 0;
  ShowReadProgress(0);
  // Entries are numbered from 1, and the forty of them fill ten pages of four. The requests are
  // issued in one go without waiting for replies here; progress is counted from the replies as
  // OnDecoded sees them.
  for (int entry = 1; entry <= kScheduleCountShown; ++entry) controller_.SendReadEntry(entry);
  controller_.SendQueryStatus();
  controller_.SendReadClock();
}

// For entry 12 the line ends in [12/40]. StartConnection passes 0 to show the start, before a
// reply has come.
void CMainForm::ShowReadProgress(int entry) {
  SetStatus(QStringLiteral("%1 [%2/%3]").arg(Text("IDS_MSG_CONNECT")).arg(entry).arg(kScheduleCountShown),
            kProgressColour);
}

// --- the controller clock ---

void CMainForm::TakeOverClock() {
  // The timer is restarted with each clock reply, so the next tick comes a full interval after the
  // time just taken over.
  notifier_.KillTimer(kClockTimer);
  TakeOverClockReply(controllerClock_, controller_.clockReply);
  notifier_.SetTimer(kClockTimer, Timing().clockTickMs);
}

void CMainForm::TickClock() {
  switch (AdvanceOneSecond(controllerClock_)) {
    case ClockTick::kNotKnown:
      ui_->timeSyncButton1034->setText(Text("IDC_BUTTON_TIMESET2"));
      notifier_.KillTimer(kClockTimer);
      return;
    case ClockTick::kUnconvertible:
      // The controller's clock makes no sense: give it the PC's time until
      // a reply brings one that does.
      controller_.SendSetClock();
      // The timer is left running here, so the time is sent again at each tick until the clock
      // becomes usable. The unknown case above stops it instead.
      return;
    case ClockTick::kAdvanced:
      ui_->timeSyncButton1034->setText(QString::fromStdString(FormatLangText(
          "IDC_BUTTON_TIMESET",
          {controllerClock_.hour, controllerClock_.minute, controllerClock_.second})));
      return;
  }
}

void CMainForm::AskTimeSync() {
  // Without a known controller clock the click does nothing, not even ask.
  if (!controllerClock_.Known()) return;
  // One language text holds both the question and the caption; MessagePart and CaptionPart pick
  // them out.
  const std::string text = GetLangText("IDS_MSGBOX_RTC_TIMESET");
  if (askYesNo(QString::fromStdString(MessagePart(text)), QString::fromStdString(CaptionPart(text))))
    controller_.SendSetClock();
}

// --- factory reset ---

void CMainForm::AskFactoryReset() {
  const std::string text = GetLangText("IDS_MSG_FACTORYRESET");
  if (!askYesNo(QString::fromStdString(MessagePart(text)), QString::fromStdString(CaptionPart(text))))
    return;
  controller_.SendFactoryReset();
  // The connection is kept for resetDisconnectMs after the command is sent. OnLinkTimer then drops
  // it and, if a link still exists, searches for the controller again.
  notifier_.SetTimer(kFactoryResetTimer, Timing().resetDisconnectMs);
}

// --- timers ---

void CMainForm::OnLinkTimer(int id) {
  // Timers repeat until killed. The status, reset and retry cases kill theirs first and so fire
  // once per start; the clock keeps ticking until TickClock or RefreshControlStates stops it.
  switch (id) {
    case kStatusClearTimer:
      notifier_.KillTimer(kStatusClearTimer);
      ClearStatus();
      break;
    case kFactoryResetTimer:
      notifier_.KillTimer(kFactoryResetTimer);
      ToggleConnection();
      if (controller_.link) StartSearch();
      break;
    case kClockTimer:
      TickClock();
      break;
    case kRetryTimer:
      notifier_.KillTimer(kRetryTimer);
      // Posted as a message, not called directly, so the retry takes the same path through
      // OnLinkMessage and OnTimeout as a real timeout.
      notifier_.Post(Message{rxTimeout_, 0, 1});
      break;
    default:
      break;
  }
}

// --- languages ---

void CMainForm::ScanLanguages() {
  const LanguageScan scan = ScanLanguageFolder(programFolder_);
  QComboBox* list = ui_->languageList10068;
  list->clear();
  for (const std::string& name : scan.names) list->addItem(QString::fromStdString(name));
  list->model()->sort(0);
  if (!scan.selected) return;
  // Looked up after the sort, because sorting moves the entries. MatchFixedString compares whole
  // names without regard to case.
  const int index = list->findText(QString::fromStdString(*scan.selected), Qt::MatchFixedString);
  if (index < 0) return;
  list->setCurrentIndex(index);
  // Called by hand because setCurrentIndex does not trigger the activated connection.
  SelectLanguage();
}

void CMainForm::SelectLanguage() {
  const std::string name = ui_->languageList10068->currentText().toStdString();
  // The language file is selected first, since ApplyLanguage fetches its texts from the current
  // language.
  SelectLanguageFile(programFolder_, name);
  FollowLanguageInQt(name);
  ApplyLanguage();
}

void CMainForm::ApplyLanguage() {
  ui_->exportButton1031->setText(Text("IDC_BUTTON_SAVE"));
  ui_->importButton1032->setText(Text("IDC_BUTTON_LOAD"));
  ui_->factoryResetButton1033->setText(Text("IDC_BUTTON_FACTORYRESET"));
  ui_->connectButton1136->setText(Text("IDC_BUTTON_CONNECT"));
  pageSelector_->setTabText(kTabCount, Text("IDD_PAGEUPDATE"));
  for (int i = 0; i < kTabCount; ++i) {
    // Four entries to a page: i = 0 gives #1 ~ 4 and i = 9 gives #37 ~ 40.
    pageSelector_->setTabText(i, QStringLiteral("#%1 ~ %2").arg(4 * i + 1).arg(4 * i + 4));
    schedulePages_[i]->ApplyLanguage();
  }
  updatePage_->ApplyLanguage();
}
