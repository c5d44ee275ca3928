// SPDX-License-Identifier: MIT
// The update page (dialog 1801), under the main form's last tab: the
// controller's name and version, the firmware file and its upload to the boot
// loader with the progress bar, two service buttons for the controller's
// clock, and the received-data monitor in the lower half.
//
// Looks:
//   no usable file  path empty, Browse on, Upgrade off, bar empty
//   file ready      path shown, Browse and Upgrade on, bar "ready" text
//   uploading       path, Browse and Upgrade off, the rest of the main form
//                   off (uploadingChanged), bar shows the progress text
// ResetPage returns to the first two: it runs at creation, at every status
// reply, when Upgrade could not start an upload and when one ends; it puts
// the monitor back to its defaults and reads the firmware file again when it
// changed on disk since it was read (status replies come often, and a file
// read needs no repeat while its stamp is the same), else only winds the
// image back to its first block. An upload that ends without completing says
// why, on the bar and in a box, with the offset of the block it stopped at,
// in the words the scripted upload prints. A refused file says which and why
// in its box. Upgrade asks first, naming the controller and the file with its
// size and blocks. Browse starts in the folder a file was last taken from
// (remembered in the settings store), else in the user's home.
//
// The monitor shows each report of data the controller received as one line;
// reports arriving while the page is not shown are kept, pause drops them.
//
// User-interface thread only.
#pragma once

#include <QFont>
#include <QMessageBox>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "connection_session.h"
#include "dialog_units.h"
#include "firmware_image.h"
#include "firmware_upload.h"

class TextProgressBar;
class ReceivedDataView;
namespace Ui {
class UpdatePage;
}

class UpdatePage : public QWidget {
  Q_OBJECT

 public:
  // `settingsFile` enables the two clock service buttons (RTC_INIT of its
  // section DEBUG).
  UpdatePage(ConnectionSession& session, std::string settingsFile, const QFont& boldFont,
             const DialogUnits& units, QWidget* parent = nullptr);
  ~UpdatePage() override;

  void ApplyLanguage();
  // The controller's name and version line, then ResetPage.
  void RefreshFirmwareInfo();
  void ResetPage();
  // Reads and loads the file at `path`; the image length, 0 when nothing was
  // loaded. Any file is read at most kLargestFirmwareFile bytes far.
  uint32_t ReloadImage(const QString& path);
  // ReloadImage when `path` is not the file loaded, as it is on disk now.
  void RefreshImage(const QString& path);
  // The Browse button: the file dialog, then the file as LoadChosenFile takes it.
  void Browse();
  // Where Browse's dialog starts.
  QString BrowseFolder() const;
  // A file the user chose (Browse or a drop): loaded, or the error box. Its
  // folder is remembered for the next Browse.
  void LoadChosenFile(const QString& path);
  // The Upgrade button: the question, then the upload on Yes.
  void StartUpload();
  // One report of data the controller received.
  void ShowReceivedData(std::span<const uint8_t> bytes);

  bool uploading() const { return upload_.Running(); }
  FirmwareUpload& upload() { return upload_; }
  const FirmwareImage& firmware() const { return firmware_; }
  TextProgressBar* progressBar() const;
  ReceivedDataView* monitorView() const;

  // The file dialog: the chosen path, empty when cancelled. Tests replace it.
  std::function<QString(const QString& folder, const QString& filter)> chooseFile;
  // A message box with an OK button. Tests replace it.
  std::function<void(QMessageBox::Icon icon, const QString& text, const QString& caption)>
      showMessage;
  // The question before an upload, No the default; true for Yes. Tests may
  // answer through it.
  std::function<bool(const QString& text, const QString& caption)> askUpgrade;

 signals:
  // True when an upload starts: the rest of the main form must take no input
  // until it is false again.
  void uploadingChanged(bool uploading);
  // The upload is complete and the controller restarts into the new
  // firmware; said before this connection is ended.
  void restarting();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString FirmwareInfoLine() const;
  void ShowFirmwareInfo();
  void SetBarText(const char* key);
  // The stop's box text for the block at `offset`, in the current language.
  std::string StopMessage(FirmwareUpload::Outcome outcome, uint32_t offset) const;
  // The file controls and the bar for what firmware_ holds, from `path`.
  void ShowImage(const QString& path);
  void TakeUploadingLook();
  void OnUploadEnded(FirmwareUpload::Outcome outcome);
  void ShowMessageKey(QMessageBox::Icon icon, const char* key);
  void EnableFileControls(bool path, bool browse, bool upgrade);
  void EnableServiceButtons(bool enabled);

  ConnectionSession& session_;
  const QFont boldFont_;
  std::unique_ptr<Ui::UpdatePage> ui_;
  FirmwareImage firmware_;
  // The last file read: its path when it loaded, and how it went.
  QString loadedPath_;
  FirmwareFileCheck lastLoad_;
  FirmwareUpload upload_;
  const char* barKey_ = nullptr;  // the language key of the bar's text, if any
  uint32_t stopOffset_ = 0;       // where the upload that barKey_ tells of stopped
};
