// SPDX-License-Identifier: MIT
#include "main_form.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <optional>

#include "command_line.h"
#include "compact_tabs.h"
#include "connection_list.h"
#include "form_template.h"
#include "import_preview.h"
#include "lang_texts.h"
#include "language_files.h"
#include "link_target.h"
#include "link_timing.h"
#include "port_names.h"
#include "port_search.h"
#include "program_version.h"
#include "qt_translation.h"
#include "question_box.h"
#include "status_line.h"
#include "ui_main_form.h"
#include "widget_timing.h"

namespace {

constexpr int kEntryCount = 40;
constexpr int kTabCount = 10;
// The page selector's tab colour.
constexpr QRgb kTabColour = qRgb(150, 49, 0);

QString Text(const char* key) { return QString::fromStdString(GetLangText(key)); }

bool SameIgnoringCase(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

MainForm::MainForm(ConnectionSession& session, std::string programFolder, std::string settingsFile,
                   const QFont& boldFont, QWidget* parent)
    : QWidget(parent),
      session_(session),
      programFolder_(std::move(programFolder)),
      ui_(std::make_unique<Ui::MainForm>()),
      timers_([this](int id) { OnTimer(id); }),
      reconnector_(session) {
  askYesNo = [this](const QString& text, const QString& caption,
                    QMessageBox::StandardButton defaultButton) {
    return AskQuestion(this, text, caption, defaultButton);
  };
  chooseExportFile = [this](const QString& suggested, const QString& filter) {
    return QFileDialog::getSaveFileName(this, QString(), suggested, filter);
  };
  chooseImportFile = [this](const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(this, QString(), folder, filter);
  };
  confirmImport = [this](const QString& question, const QString& caption,
                         const QStringList& changes) {
    return AskImportPreview(this, question, caption, changes);
  };
  warn = [this](const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  ui_->setupUi(this);
  ApplyDialogUnits(this, DialogUnits::ForFont(font()));
  setWindowTitle(QStringLiteral("DURNO+FORM"));

  ui_->versionText->setText(QStringLiteral("V") + QString::fromLatin1(kProgramVersion));
  ui_->versionText->setFont(boldFont);

  BuildPages(settingsFile, boldFont);
  ScanLanguages();

  connectionList_ = std::make_unique<ConnectionList>(ui_->connectionList, session_);
  TakeStartArguments();

  connect(ui_->connectButton, &QPushButton::clicked, this, [this] { ToggleConnection(); });
  connect(ui_->factoryResetButton, &QPushButton::clicked, this, [this] { AskFactoryReset(); });
  connect(ui_->timeSyncButton, &QPushButton::clicked, this, [this] { AskTimeSync(); });
  // activated, not currentIndexChanged: only a user's choice selects.
  connect(ui_->languageList, &QComboBox::activated, this, [this] { SelectLanguage(); });
  connect(ui_->exportButton, &QPushButton::clicked, this, [this] { ExportSettings(); });
  connect(ui_->importButton, &QPushButton::clicked, this, [this] { ImportSettings(); });
  FollowSession();
  FollowReconnector();

  // First update: no controller yet, so the panels are cleared and disabled.
  // From now on the pages follow the connection themselves.
  ui_->timeSyncButton->setText(Text("IDC_BUTTON_TIMESET2"));
  ui_->statusLine->SetDetailsName(Text("IDS_STATUS_DETAILS"));
  ShowConnectedTo();
  RefreshControlStates();
  for (SchedulePage* page : schedulePages_) page->Refresh();
}

MainForm::~MainForm() = default;

void MainForm::BuildPages(const std::string& settingsFile, const QFont& boldFont) {
  const DialogUnits units = DialogUnits::ForFont(font());
  pageSelector_ = new QTabWidget(this);
  pageSelector_->setObjectName(QStringLiteral("pageSelector"));
  pageSelector_->setAccessibleName(QStringLiteral("Pages"));
  pageSelector_->setTabPosition(QTabWidget::North);
  pageSelector_->setTabsClosable(false);
  MakeTabsCompact(pageSelector_);
  QPalette palette = pageSelector_->palette();
  palette.setColor(QPalette::Highlight, QColor(kTabColour));
  pageSelector_->setPalette(palette);
  for (int k = 0; k < kTabCount; ++k) {
    schedulePages_[k] = new SchedulePage(k, session_, boldFont, units);
    schedulePages_[k]->say = [this](const QString& text, bool problem) {
      SetStatus(text, problem ? kErrorColour : qRgb(0, 0, 0));
    };
    schedulePages_[k]->setEnabled(true);
    pageSelector_->addTab(schedulePages_[k], QString());
  }
  // The first page's panels are on the screen with the window; the rest
  // follow its first paint.
  schedulePages_[0]->BuildPanels();
  updatePage_ = new UpdatePage(session_, settingsFile, boldFont, units);
  updatePage_->setEnabled(true);
  connect(updatePage_, &UpdatePage::uploadingChanged, this, [this](bool uploading) {
    // The last action's result ("Import done: ...") is no news about the upload.
    if (uploading) ClearStatus();
    SetLock(uploading ? Lock::kUpload : Lock::kNone);
  });
  pageSelector_->addTab(updatePage_, QString());
  pageSelector_->setGeometry(ui_->pageArea->geometry());
}

void MainForm::BuildAllPanels() {
  for (SchedulePage* page : schedulePages_) page->BuildPanels();
}

void MainForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (panelsQueued_) return;
  panelsQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { BuildAllPanels(); }, Qt::QueuedConnection);
}

void MainForm::FollowSession() {
  using Session = ConnectionSession;
  connect(&session_, &Session::stateChanged, this, [this](Session::State state) {
    // Every panel must be there to show what the search finds.
    if (state != Session::State::kIdle) BuildAllPanels();
    UpdateEnabling();
  });
  connect(&session_, &Session::connected, this, [this] { ShowReadProgress(0); });
  connect(&session_, &Session::entryRead, this, [this](int entry) { ShowReadProgress(entry); });
  connect(&session_, &Session::statusReady, this, [this] { RefreshControlStates(); });
  connect(&session_, &Session::clockChanged, this, [this] { ShowClock(); });
  connect(&session_, &Session::disconnected, this,
          [this](Session::EndReason reason) { ShowDisconnected(reason); });
  FollowFeedback();
  connect(&session_, &Session::connected, this, [this] { ShowConnectedTo(); });
  connect(&session_, &Session::disconnected, this, [this] { ShowConnectedTo(); });
  // What the search does, pass by pass.
  connect(&session_, &Session::searchAsking, this, [this](const QList<int>& ports, int pass) {
    const std::string list = PortListText(std::vector<int>(ports.begin(), ports.end()));
    searchText_ = QString::fromStdString(
        pass <= 1 ? FormatLangText("IDS_MSG_SEARCH_ASKING", {list})
                  : FormatLangText("IDS_MSG_SEARCH_ASKING_AGAIN", {list, pass}));
    ShowSearchStatus();
  });
  connect(&session_, &Session::searchUnanswered, this,
          [this](const QList<int>& asked, int present, int nextPassMs) {
            const int seconds = (nextPassMs + 999) / 1000;
            std::string text;
            if (present == 0)
              text = FormatLangText("IDS_MSG_SEARCH_NO_PORT", {seconds});
            else if (asked.isEmpty())
              text = FormatLangText("IDS_MSG_SEARCH_NONE_OPENED", {seconds});
            else
              text = FormatLangText(
                  "IDS_MSG_SEARCH_NONE",
                  {PortListText(std::vector<int>(asked.begin(), asked.end())), seconds});
            searchText_ = QString::fromStdString(text);
            ShowSearchStatus();
          });
  // The search goes on, but the user learns what keeps a port closed.
  connect(&session_, &Session::searchProblem, this, [this](const QString& text) {
    searchProblems_ = text;
    ShowSearchStatus();
  });
}

void MainForm::TakeStartArguments() {
  // Room for "rfc2217://" and a host name of the longest kind with its port.
  char value[300];
  size_t length = GetCmdLineArg("ip=", value, sizeof value);
  if (length == 0) length = GetCmdLineArg("port=", value, sizeof value);
  if (length == 0) return;
  connectionList_->ChooseTyped(QString::fromUtf8(value, static_cast<int>(length)));
  QMetaObject::invokeMethod(
      this, [this] { ToggleConnection(); }, Qt::QueuedConnection);
}

// --- status line ---

void MainForm::SetStatus(const QString& text, QRgb colour) {
  statusColour_ = colour;
  timers_.Kill(kStatusClearTimer);
  QPalette palette = ui_->statusLine->palette();
  palette.setColor(QPalette::WindowText, QColor(colour));
  ui_->statusLine->setPalette(palette);
  ui_->statusLine->ShowMessage(text);
}

void MainForm::ShowSearchStatus() {
  if (session_.state() != ConnectionSession::State::kSearching) return;
  QString text = searchText_;
  if (!searchProblems_.isEmpty()) text += QLatin1Char('\n') + searchProblems_;
  SetStatus(text, searchProblems_.isEmpty() ? qRgb(0, 0, 0) : kErrorColour);
}

void MainForm::ShowConnectedTo() {
  if (!session_.Identified()) {
    ui_->connectedTo->setText(Text("IDS_MSG_NOT_CONNECTED"));
    return;
  }
  const std::array<uint8_t, 4> version = session_.ControllerVersion();
  ui_->connectedTo->setText(QString::fromStdString(FormatLangText(
      "IDS_MSG_CONNECTED_TO", {session_.ControllerName().toStdString(), version[0], version[1],
                               version[2], version[3], session_.connectedPlace().toStdString()})));
}

void MainForm::ClearStatus() { SetStatus(QString(), qRgb(0, 0, 0)); }

void MainForm::ShowReadProgress(int entry) {
  // Put together, not formatted: a language text may hold "%1" itself.
  SetStatus(Text("IDS_MSG_CONNECT") + QStringLiteral(" [") + QString::number(entry) +
                QLatin1Char('/') + QString::number(kEntryCount) + QLatin1Char(']'),
            kProgressColour);
}

// --- enabling ---

void MainForm::RefreshControlStates() {
  const bool identified = session_.Identified();
  ui_->exportButton->setVisible(true);
  ui_->importButton->setVisible(true);
  ui_->timeSyncButton->setVisible(identified);
  UpdateEnabling();
  for (QObject* child : schedulePages_[0]->children())
    if (auto* widget = qobject_cast<QWidget*>(child)) widget->setEnabled(identified);
  pageSelector_->setCurrentIndex(0);
  ClearStatus();
}

void MainForm::UpdateEnabling() {
  const bool identified = session_.Identified();
  const bool open = lock_ == Lock::kNone;
  // The update page stays live under an upload; only the way to the other
  // pages closes. Under an import no panel takes an edit.
  pageSelector_->setEnabled(identified && lock_ != Lock::kImport);
  pageSelector_->tabBar()->setEnabled(open);
  // What acts on the controller's data waits for the initial read to end:
  // before it, the panels hold nothing from this controller yet.
  const bool readDone = session_.state() == ConnectionSession::State::kConnected;
  for (QPushButton* button :
       {ui_->exportButton, ui_->importButton, ui_->factoryResetButton, ui_->timeSyncButton})
    button->setEnabled(readDone && open);
  ui_->connectionList->setEnabled(session_.state() == ConnectionSession::State::kIdle && open);
  // Disconnecting is how a user stops an import.
  ui_->connectButton->setEnabled(lock_ != Lock::kUpload);
  ui_->languageList->setEnabled(open);
}

void MainForm::SetLock(Lock lock) {
  if (lock_ == lock) return;
  lock_ = lock;
  UpdateEnabling();
}

// --- connecting ---

void MainForm::ToggleConnection() {
  // While it waits to reconnect, the button ends the wait.
  if (reconnector_.Active()) {
    StopReconnecting();
    return;
  }
  switch (session_.state()) {
    case ConnectionSession::State::kReading:
    case ConnectionSession::State::kConnected:
    case ConnectionSession::State::kFinishing:  // pressed again: at once
      session_.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
      return;
    case ConnectionSession::State::kSearching:
      session_.Disconnect(ConnectionSession::EndReason::kSearchStopped);
      return;
    case ConnectionSession::State::kIdle: break;
  }
  const QString target = connectionList_->ChosenTarget();
  if (SameIgnoringCase(target, QStringLiteral("SERIAL"))) {
    searchText_ = Text("IDS_MSG_SEARCH");
    searchProblems_.clear();
    session_.StartSearch();
    ShowSearchStatus();
    return;
  }
  connectionList_->AddTyped(target);
  // Said first: a port that does not open ends the attempt at once, and
  // that message must stay.
  if (const int port = PortNumberOfTarget(target.toStdString()); port > 0) {
    SetStatus(QString::fromStdString(FormatLangText("IDS_MSG_PORT_PROBE", {port})), qRgb(0, 0, 0));
    session_.StartDirect(port);
    return;
  }
  if (const std::optional<LinkTarget> server = ParseNetworkTarget(target.trimmed().toStdString())) {
    SetStatus(QString::fromStdString(FormatLangText("IDS_MSG_NET_PROBE", {TargetText(*server)})),
              qRgb(0, 0, 0));
    session_.StartDirect(*server);
  }
  // Anything else is only remembered in the list.
}

void MainForm::StopReconnecting() {
  reconnector_.Stop();
  const ConnectionSession::State state = session_.state();
  if (state != ConnectionSession::State::kIdle)
    session_.Disconnect(state == ConnectionSession::State::kSearching
                            ? ConnectionSession::EndReason::kSearchStopped
                            : ConnectionSession::EndReason::kUserDisconnect);
  SetStatus(Text("IDS_MSG_RECONNECT_STOPPED"), qRgb(0, 0, 0));
}

void MainForm::ShowDisconnected(ConnectionSession::EndReason reason) {
  RefreshControlStates();
  if (reconnector_.Active()) {
    ShowReconnectWait();
    return;
  }
  if (reason == ConnectionSession::EndReason::kSearchStopped) return;  // left empty
  // Why a typed port gave no controller stays on the line until the next try.
  const bool server = session_.directTarget().IsNetwork();
  if (reason == ConnectionSession::EndReason::kPortNotOpened) {
    // The server's reason names it already ("host:port: Connection refused").
    SetStatus(QString::fromStdString(
                  server ? FormatLangText("IDS_MSG_NET_NOT_OPENED", {session_.portError()})
                         : FormatLangText("IDS_MSG_PORT_NOT_OPENED",
                                          {session_.directPort(), session_.portError()})),
              kErrorColour);
    return;
  }
  if (reason == ConnectionSession::EndReason::kNoAnswer) {
    SetStatus(
        QString::fromStdString(
            server ? FormatLangText("IDS_MSG_NET_NO_ANSWER", {TargetText(session_.directTarget())})
                   : FormatLangText("IDS_MSG_PORT_NO_ANSWER", {session_.directPort()})),
        kErrorColour);
    return;
  }
  // A connection that was lost, not ended by the user, says so in red until
  // the next action, with the entries whose edits it took with it.
  if (reason == ConnectionSession::EndReason::kControllerLost ||
      reason == ConnectionSession::EndReason::kLineGone) {
    SetStatus(LostConnectionText(reason), kErrorColour);
    return;
  }
  SetStatus(Text("IDS_MSG_DISCONNECT"), qRgb(0, 0, 0));
  timers_.Set(kStatusClearTimer, WidgetTimes().statusClearMs);
}

void MainForm::OnTimer(int id) {
  if (id != kStatusClearTimer) return;
  timers_.Kill(kStatusClearTimer);
  ClearStatus();
}

// --- the controller clock ---

void MainForm::ShowClock() {
  const ControllerClock& clock = session_.controllerClock();
  if (!clock.Known()) {
    ui_->timeSyncButton->setText(Text("IDC_BUTTON_TIMESET2"));
    return;
  }
  ui_->timeSyncButton->setText(QString::fromStdString(
      FormatLangText("IDC_BUTTON_TIMESET", {clock.hour, clock.minute, clock.second})));
}

bool MainForm::Ask(const char* key, QMessageBox::StandardButton defaultButton) {
  const std::string text = GetLangText(key);
  return askYesNo(QString::fromStdString(MessagePart(text)),
                  QString::fromStdString(CaptionPart(text)), defaultButton);
}

void MainForm::AskTimeSync() {
  if (session_.state() != ConnectionSession::State::kConnected) return;
  if (!session_.controllerClock().Known()) return;
  if (Ask("IDS_MSGBOX_RTC_TIMESET", QMessageBox::Yes)) session_.SetClockFromPc();
}

// --- factory reset ---

void MainForm::AskFactoryReset() {
  if (session_.state() != ConnectionSession::State::kConnected) return;
  // No is the default: Enter must not wipe a controller.
  if (Ask("IDS_MSG_FACTORYRESET", QMessageBox::No)) session_.FactoryReset();
}

// --- languages ---

void MainForm::ScanLanguages() {
  const LanguageScan scan = ScanLanguageFolder(programFolder_);
  QStringList names;
  for (const std::string& name : scan.names) names << QString::fromStdString(name);
  // Sorted ignoring case, as the list keeps itself.
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  QComboBox* list = ui_->languageList;
  list->clear();
  list->addItems(names);
  // A combo box selects its first item by itself; without the remembered
  // language there is no selection at all.
  list->setCurrentIndex(-1);
  if (!scan.selected) return;
  const int index = names.indexOf(QString::fromStdString(*scan.selected));
  if (index < 0) return;
  list->setCurrentIndex(index);
  SelectLanguage();
}

void MainForm::SelectLanguage() {
  const std::string name = ui_->languageList->currentText().toStdString();
  SelectLanguageFile(programFolder_, name);
  FollowLanguageInQt(name);
  ApplyLanguage();
}

void MainForm::ApplyLanguage() {
  // The language file is read once for the whole pass, pages and panels
  // included; the next pass reads it again.
  const LangTextPass pass;
  ui_->exportButton->setText(Text("IDC_BUTTON_SAVE"));
  ui_->importButton->setText(Text("IDC_BUTTON_LOAD"));
  ui_->factoryResetButton->setText(Text("IDC_BUTTON_FACTORYRESET"));
  ui_->connectButton->setText(Text("IDC_BUTTON_CONNECT"));
  ui_->reconnectBox->setText(Text("IDC_CHECK_RECONNECT"));
  ui_->statusLine->SetDetailsName(Text("IDS_STATUS_DETAILS"));
  ShowConnectedTo();
  pageSelector_->setTabText(kTabCount, Text("IDD_PAGEUPDATE"));
  for (int i = 0; i < kTabCount; ++i) {
    pageSelector_->setTabText(i, QStringLiteral("#%1 ~ %2").arg(4 * i + 1).arg(4 * i + 4));
    schedulePages_[i]->ApplyLanguage();
  }
  updatePage_->ApplyLanguage();
}
