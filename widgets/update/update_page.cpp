// SPDX-License-Identifier: MIT
#include "update_page.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTime>
#include <QUrl>

#include <cstring>
#include <optional>

#include "file_filter.h"
#include "file_stamp.h"
#include "firmware_file_words.h"
#include "firmware_folder_setting.h"
#include "form_template.h"
#include "lang_texts.h"
#include "monitor_line.h"
#include "profile_reader.h"
#include "question_box.h"
#include "received_data_view.h"
#include "text_colour.h"
#include "text_progress_bar.h"
#include "ui_update_page.h"

namespace {

constexpr QRgb kHeaderColour = qRgb(0, 49, 150);
constexpr QRgb kCaptionColour = qRgb(37, 87, 255);
constexpr QRgb kInfoColour = qRgb(72, 115, 255);
constexpr QRgb kExplanationColour = qRgb(150, 49, 0);
constexpr size_t kPathLimit = 1023;  // characters of the path field that are read

QString Text(const char* key) { return QString::fromStdString(GetLangText(key)); }

// The box of an upload that stopped, around the reason: a key the program
// adds to the language files (the key table gives each its English text for
// a file that lacks it).
struct StopText {
  FirmwareUpload::Outcome outcome;
  const char* key;
};
constexpr StopText kStopTexts[] = {
    {FirmwareUpload::Outcome::kRejected, "IDS_FWMSG_UPLOAD_REJECTED"},
    {FirmwareUpload::Outcome::kSilence, "IDS_FWMSG_UPLOAD_NO_ANSWER"},
    {FirmwareUpload::Outcome::kWriteFailed, "IDS_FWMSG_UPLOAD_WRITE_FAILED"},
    {FirmwareUpload::Outcome::kConnectionEnded, "IDS_FWMSG_UPLOAD_DISCONNECTED"},
};

const StopText* StopTextOf(FirmwareUpload::Outcome outcome) {
  for (const StopText& stop : kStopTexts)
    if (stop.outcome == outcome) return &stop;
  return nullptr;
}

const StopText* StopTextWithKey(const char* key) {
  for (const StopText& stop : kStopTexts)
    if (std::strcmp(stop.key, key) == 0) return &stop;
  return nullptr;
}

// A folder Browse can open: there, and this user may list it.
bool UsableFolder(const QString& folder) {
  const QFileInfo info(folder);
  return !folder.isEmpty() && info.isAbsolute() && info.isDir() && info.isReadable() &&
         info.isExecutable();
}

// The first line of a message: what fits on the bar.
QString FirstLine(const std::string& message) {
  return QString::fromStdString(message.substr(0, message.find('\n')));
}

bool IsFirmwareFileName(const QString& path) {
  return path.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive);
}

// The one local .bin file a drag carries, or empty.
QString DroppedFirmwareFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  return IsFirmwareFileName(path) ? path : QString();
}

}  // namespace

UpdatePage::UpdatePage(ConnectionSession& session, std::string settingsFile, const QFont& boldFont,
                       const DialogUnits& units, QWidget* parent)
    : QWidget(parent),
      session_(session),
      boldFont_(boldFont),
      ui_(std::make_unique<Ui::UpdatePage>()),
      upload_(session, firmware_) {
  chooseFile = [this](const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(this, QString(), folder, filter);
  };
  showMessage = [this](QMessageBox::Icon icon, const QString& text, const QString& caption) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    // Language texts are shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  // No is the default: Enter alone never starts an upload.
  askUpgrade = [this](const QString& text, const QString& caption) {
    return AskQuestion(this, text, caption, QMessageBox::No);
  };
  ui_->setupUi(this);
  ApplyDialogUnits(this, units);
  setEnabled(false);
  setAcceptDrops(true);

  ui_->header->setFont(boldFont);
  SetTextColour(ui_->header, kHeaderColour);
  for (QLabel* label : {ui_->infoLabel, ui_->explanation1, ui_->monitorCaption})
    SetTextColour(label, kCaptionColour);
  SetTextColour(ui_->firmwareInfo, kInfoColour);
  for (QLabel* label : {ui_->explanation2, ui_->explanation3})
    SetTextColour(label, kExplanationColour);
  ui_->pathEdit->setAccessibleName(QStringLiteral("firmware file"));
  ui_->firmwareInfo->setAccessibleDescription(QStringLiteral("firmware information"));
  ui_->header->setAccessibleDescription(QStringLiteral("update page header"));
  ui_->monitorView->setAccessibleName(ui_->monitorCaption->text());

  const bool serviceButtons = ReadProfileInt(settingsFile, "DEBUG", "RTC_INIT", 0) != 0;
  ui_->rtcSetButton->setVisible(serviceButtons);
  ui_->rtcResetButton->setVisible(serviceButtons);

  connect(ui_->browseButton, &QPushButton::clicked, this, [this] { Browse(); });
  connect(ui_->upgradeButton, &QPushButton::clicked, this, [this] { StartUpload(); });
  connect(ui_->clearButton, &QPushButton::clicked, this, [this] { ui_->monitorView->Clear(); });
  connect(ui_->rtcResetButton, &QPushButton::clicked, this, [this] { session_.RtcPreset(false); });
  connect(ui_->rtcSetButton, &QPushButton::clicked, this, [this] { session_.RtcPreset(true); });
  // The status reply ends the initial read (and answers a later status
  // query): the controller's line is known then. A connection that ended
  // leaves no controller to name; the rest of the page stays as it was.
  connect(&session_, &ConnectionSession::statusReady, this, [this] { RefreshFirmwareInfo(); });
  connect(&session_, &ConnectionSession::disconnected, this, [this] { ShowFirmwareInfo(); });
  connect(&session_, &ConnectionSession::reportBytes, this, [this](const QByteArray& bytes) {
    ShowReceivedData(
        {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())});
  });
  connect(&upload_, &FirmwareUpload::blockStarting, this,
          [this](int position) { ui_->progressBar->SetPos(position); });
  connect(&upload_, &FirmwareUpload::ended, this,
          [this](FirmwareUpload::Outcome outcome) { OnUploadEnded(outcome); });

  RefreshFirmwareInfo();
}

UpdatePage::~UpdatePage() = default;

TextProgressBar* UpdatePage::progressBar() const { return ui_->progressBar; }
ReceivedDataView* UpdatePage::monitorView() const { return ui_->monitorView; }

// --- texts ---

void UpdatePage::ApplyLanguage() {
  const LangTextPass pass;
  ui_->header->setText(Text("IDC_PAGEUPDATE_HEADER"));
  ui_->infoLabel->setText(Text("IDC_FIRMWARE_STATIC_INFO1"));
  ui_->firmwareInfo->setText(Text("IDC_FIRMWARE_STATIC_INFO2"));
  ui_->explanation1->setText(Text("IDC_FIRMWARE_STATIC_UPDATE1"));
  ui_->explanation2->setText(Text("IDC_FIRMWARE_STATIC_UPDATE2"));
  ui_->explanation3->setText(Text("IDC_FIRMWARE_STATIC_UPDATE3"));
  ui_->browseButton->setText(Text("IDC_FIRMWARE_BUTTON_BROWSE"));
  ui_->upgradeButton->setText(Text("IDC_FIRMWARE_BUTTON_START"));
  ui_->monitorCaption->setText(Text("IDC_RXD_STATIC_RXDATA"));
  // The view is named by its caption, as a screen reader user hears it.
  ui_->monitorView->setAccessibleName(ui_->monitorCaption->text());
  ui_->timeBox->setText(Text("IDC_RXD_CHECK_TIME"));
  ui_->charactersBox->setText(Text("IDC_RXD_CHECK_CHAR"));
  ui_->pauseBox->setText(Text("IDC_RXD_CHECK_PAUSE"));
  ui_->clearButton->setText(Text("IDC_RXD_BUTTON_CLEAR"));
  ShowFirmwareInfo();
  // The bar's texts follow the language too.
  if (uploading())
    ui_->progressBar->SetWindowText(Text("IDC_PROGRESS_FWPROC2"));
  else if (barKey_)
    SetBarText(barKey_);
}

QString UpdatePage::FirmwareInfoLine() const {
  const std::array<uint8_t, 4> version = session_.ControllerVersion();
  return QString::fromStdString(FormatLangText(
      "IDC_FIRMWARE_STATIC_INFO2", {session_.ControllerName().toStdString(), int{version[0]},
                                    int{version[1]}, int{version[2]}, int{version[3]}}));
}

void UpdatePage::ShowFirmwareInfo() {
  ui_->firmwareInfo->setText(session_.Identified() ? FirmwareInfoLine() : QString());
}

void UpdatePage::SetBarText(const char* key) {
  barKey_ = key;
  if (const StopText* stop = StopTextWithKey(key)) {
    ui_->progressBar->SetText(FirstLine(StopMessage(stop->outcome, stopOffset_)));
    return;
  }
  ui_->progressBar->SetText(Text(key));
}

std::string UpdatePage::StopMessage(FirmwareUpload::Outcome outcome, uint32_t offset) const {
  const StopText* stop = StopTextOf(outcome);
  if (!stop) return {};
  return FormatLangText(stop->key,
                        {UploadStopReason(outcome, offset, FirmwareWordsFromLanguage())});
}

// --- the page's looks ---

void UpdatePage::RefreshFirmwareInfo() {
  ShowFirmwareInfo();
  // A reply to a command the upload waited for must not undo its look.
  if (!uploading()) ResetPage();
}

void UpdatePage::ResetPage() {
  ui_->timeBox->setChecked(true);
  ui_->pauseBox->setChecked(false);
  ui_->charactersBox->setChecked(false);
  ui_->monitorView->Clear();
  EnableServiceButtons(true);
  emit uploadingChanged(false);
  RefreshImage(ui_->pathEdit->text().left(kPathLimit));
  if (session_.Identified() && !session_.LinkOpen()) {
    EnableFileControls(false, false, false);
    SetBarText("IDC_PROGRESS_FWPROC3");
  }
}

void UpdatePage::EnableServiceButtons(bool enabled) {
  ui_->rtcSetButton->setEnabled(enabled);
  ui_->rtcResetButton->setEnabled(enabled);
}

void UpdatePage::EnableFileControls(bool path, bool browse, bool upgrade) {
  ui_->pathEdit->setEnabled(path);
  ui_->browseButton->setEnabled(browse);
  ui_->upgradeButton->setEnabled(upgrade);
}

uint32_t UpdatePage::ReloadImage(const QString& path) {
  loadedPath_.clear();
  lastLoad_ = {};
  if (path.isEmpty()) {
    firmware_.Release();
  } else {
    lastLoad_ = firmware_.LoadFile(QFile::encodeName(path).constData());
    if (lastLoad_.usable()) loadedPath_ = path;
  }
  ShowImage(path);
  return firmware_.Length();
}

void UpdatePage::RefreshImage(const QString& path) {
  const std::optional<FileStamp> now =
      path.isEmpty() ? std::nullopt : StampAt(QFile::encodeName(path).constData());
  if (firmware_.HasImage() && path == loadedPath_ && now && now == lastLoad_.stamp) {
    // The next upload starts at block 0, as after a fresh read.
    firmware_.Rewind();
    ShowImage(path);
    return;
  }
  ReloadImage(path);
}

void UpdatePage::ShowImage(const QString& path) {
  TextProgressBar* bar = ui_->progressBar;
  if (firmware_.HasImage()) {
    bar->SetRange(0, ProgressMaximum(firmware_.Length()));
    bar->SetPos(0);
    SetBarText("IDC_PROGRESS_FWPROC1");
    ui_->pathEdit->setText(path);
    EnableFileControls(true, true, true);
  } else {
    bar->SetPos(0);
    barKey_ = nullptr;
    bar->SetText(QString());
    ui_->pathEdit->clear();
    EnableFileControls(true, true, false);
  }
  bar->SetTextFont(boldFont_);
}

// --- choosing a file ---

void UpdatePage::Browse() {
  const QString filter = FileDialogFilter(GetLangText("IDS_FILTER_FWFILE"));
  const QString path = chooseFile(BrowseFolder(), filter);
  if (path.isEmpty()) return;
  LoadChosenFile(path);
}

QString UpdatePage::BrowseFolder() const {
  // An installed program's folder holds no firmware: the user's own do.
  const QString remembered = QString::fromStdString(ReadFirmwareFolderSetting());
  return UsableFolder(remembered) ? remembered : QDir::homePath();
}

void UpdatePage::LoadChosenFile(const QString& path) {
  if (uploading()) return;
  const QString folder = QFileInfo(path).absolutePath();
  if (UsableFolder(folder)) WriteFirmwareFolderSetting(folder.toStdString());
  if (ReloadImage(path) != 0) return;
  // A file of only the end mark loads, and gets the box: it holds no block.
  QString text = QString::fromStdString(GetLangMessage("IDS_FWMSG_FILE_ERROR"));
  const QString why =
      QString::fromStdString(FirmwareFileReason(lastLoad_, FirmwareWordsFromLanguage()));
  if (!why.isEmpty()) text += QStringLiteral("\n\n") + path + QLatin1Char('\n') + why;
  showMessage(QMessageBox::Critical, text,
              QString::fromStdString(GetLangCaption("IDS_FWMSG_FILE_ERROR")));
}

void UpdatePage::dragEnterEvent(QDragEnterEvent* event) {
  if (!uploading() && ui_->browseButton->isEnabled() &&
      !DroppedFirmwareFile(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void UpdatePage::dropEvent(QDropEvent* event) {
  const QString path = DroppedFirmwareFile(event->mimeData());
  if (path.isEmpty() || uploading() || !ui_->browseButton->isEnabled()) return;
  event->acceptProposedAction();
  LoadChosenFile(path);
}

// --- the upload ---

void UpdatePage::StartUpload() {
  if (uploading()) return;
  // Without a link there is nothing to ask about: Start refuses.
  if (session_.LinkOpen() && firmware_.HasImage()) {
    const QString path = loadedPath_;
    const uint32_t length = firmware_.Length();
    const std::string text = FormatLangText(
        "IDS_FWMSG_UPLOAD_ASK",
        {FirmwareInfoLine().simplified().toStdString(), path.toStdString(),
         static_cast<int>(firmware_.Image().size()), static_cast<int>(firmware_.BlockCount())});
    if (!askUpgrade(QString::fromStdString(MessagePart(text)),
                    QString::fromStdString(CaptionPart(text))))
      return;
    // The event loop ran meanwhile: only the file that was named is sent.
    if (uploading() || loadedPath_ != path || firmware_.Length() != length || !firmware_.HasImage())
      return;
  }
  if (!upload_.Start()) {
    ResetPage();
    return;
  }
  TakeUploadingLook();
}

void UpdatePage::TakeUploadingLook() {
  barKey_ = nullptr;
  ui_->progressBar->SetWindowText(Text("IDC_PROGRESS_FWPROC2"));
  EnableFileControls(false, false, false);
  // Their frames would land in the image.
  EnableServiceButtons(false);
  emit uploadingChanged(true);
}

void UpdatePage::OnUploadEnded(FirmwareUpload::Outcome outcome) {
  // ResetPage winds the image back to its first block.
  stopOffset_ = firmware_.Offset();
  ResetPage();
  if (outcome == FirmwareUpload::Outcome::kCompleted) {
    // The controller restarts into its new firmware: a new connection reads it.
    if (session_.state() != ConnectionSession::State::kIdle) {
      emit restarting();
      session_.Disconnect(ConnectionSession::EndReason::kUserDisconnect);
    }
    ShowMessageKey(QMessageBox::Information, "IDS_FWMSG_UPLOAD_COMPLETED");
    return;
  }
  const StopText* stop = StopTextOf(outcome);
  if (!stop) return;
  const std::string text = StopMessage(outcome, stopOffset_);
  SetBarText(stop->key);
  showMessage(QMessageBox::Warning, QString::fromStdString(MessagePart(text)),
              QString::fromStdString(CaptionPart(text)));
}

void UpdatePage::ShowMessageKey(QMessageBox::Icon icon, const char* key) {
  showMessage(icon, QString::fromStdString(GetLangMessage(key)),
              QString::fromStdString(GetLangCaption(key)));
}

// --- the monitor ---

void UpdatePage::ShowReceivedData(std::span<const uint8_t> bytes) {
  if (ui_->pauseBox->isChecked()) return;
  std::optional<QTime> stamp;
  if (ui_->timeBox->isChecked()) stamp = QTime::currentTime();
  ui_->monitorView->AppendLine(FormatMonitorLine(bytes, stamp, ui_->charactersBox->isChecked()));
}
