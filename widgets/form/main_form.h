// SPDX-License-Identifier: MIT
// The main form: connection list and button, status line, the page tabs,
// the language list, the version and the command buttons. It is the view of
// the connection (connection_session.h): a user's action calls the session,
// and the session's signals set the status line, the controls' enabling and
// the clock on button 1034. Nothing else here talks to the controller.
//
// User-interface thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "connection_session.h"
#include "control_timers.h"
#include "reconnector.h"
#include "schedule_page.h"
#include "settings_import.h"
#include "update_page.h"

class ConnectionList;
class QComboBox;
class QTabWidget;
namespace Ui {
class MainForm;
}

inline constexpr QRgb kProgressColour = qRgb(0, 49, 150);
// What failed, and stays until the user acts.
inline constexpr QRgb kErrorColour = qRgb(192, 0, 0);

class MainForm : public QWidget {
 public:
  // The form's own timer: clears the status line a while after a disconnect.
  static constexpr int kStatusClearTimer = 1;

  // `settingsFile` is the program's own settings file (its section DEBUG).
  MainForm(ConnectionSession& session, std::string programFolder, std::string settingsFile,
           const QFont& boldFont, QWidget* parent = nullptr);
  ~MainForm() override;

  // Asks a question with Yes and No, Enter taking `defaultButton`; true for
  // Yes. Tests may answer through it.
  std::function<bool(const QString& text, const QString& caption,
                     QMessageBox::StandardButton defaultButton)>
      askYesNo;
  // The save dialog of the export: the chosen path, empty when cancelled.
  // Tests answer through it.
  std::function<QString(const QString& suggested, const QString& filter)> chooseExportFile;
  // The open dialog of the import: the chosen path, empty when cancelled.
  // Tests answer through it.
  std::function<QString(const QString& folder, const QString& filter)> chooseImportFile;
  // The question over the import's list of changes; true for Yes. Tests
  // answer through it.
  std::function<bool(const QString& question, const QString& caption, const QStringList& changes)>
      confirmImport;
  // A warning box with an OK button. Tests answer through it.
  std::function<void(const QString& text, const QString& caption)> warn;

  void SetStatus(const QString& text, QRgb colour);
  void RefreshControlStates();
  void ToggleConnection();
  void ScanLanguages();
  void SelectLanguage();
  void ApplyLanguage();

  ConnectionSession& session() const { return session_; }
  QRgb statusColour() const { return statusColour_; }
  bool TimerActive(int id) const { return timers_.Active(id); }
  UpdatePage* updatePage() const { return updatePage_; }
  SchedulePage* schedulePage(int k) const { return schedulePages_[k]; }
  bool importing() const { return import_ != nullptr; }
  Reconnector& reconnector() { return reconnector_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildPages(const std::string& settingsFile, const QFont& boldFont);
  // What closes the form while it runs: an upload leaves only the update
  // page live; an import leaves only the connect button, which stops it.
  enum class Lock { kNone, kUpload, kImport };
  // The enabling of the form's own controls: by the connection and the lock.
  void UpdateEnabling();
  void SetLock(Lock lock);
  void BuildAllPanels();
  void FollowSession();
  void TakeStartArguments();
  void ClearStatus();
  void ShowReadProgress(int entry);
  // The search's own line: what the current pass does, and the ports that
  // would not open, in red, beneath it.
  void ShowSearchStatus();
  // The strip at the bottom: which controller answered where, or none.
  void ShowConnectedTo();
  void ShowDisconnected(ConnectionSession::EndReason reason);
  // What the controller confirmed, in words (main_form_feedback.cpp).
  void FollowFeedback();
  void ShowWritten(int entry, WriteUnit unit, const QByteArray& bytes);
  void ShowRan(int entry);
  void ShowRunReport(const QByteArray& bytes);
  QString LostConnectionText(ConnectionSession::EndReason reason) const;
  // Where the connection that ended last was: "COM4 (ttyUSB0)", or the server.
  std::string EndedPlace() const;
  // The entries whose edits that connection took with it: "#01, #05".
  std::string UnwrittenEntriesText() const;
  // Reconnecting by itself (main_form_feedback.cpp).
  void FollowReconnector();
  void ShowReconnectWait();
  void ShowReconnected(Reconnector::Cause cause);
  // The user ends the wait, and an attempt open now.
  void StopReconnecting();
  void ShowClock();
  void AskFactoryReset();
  void AskTimeSync();
  void ExportSettings();
  void ImportSettings();
  void ShowImportProgress(int done, int total);
  void FinishImport(SettingsImport::Outcome outcome);
  void WarnLater(const std::string& message);
  void RefreshPages();
  bool Ask(const char* key, QMessageBox::StandardButton defaultButton);
  void OnTimer(int id);

  ConnectionSession& session_;
  const std::string programFolder_;
  std::unique_ptr<Ui::MainForm> ui_;
  std::unique_ptr<ConnectionList> connectionList_;  // goes before the box it fills
  ControlTimers timers_;
  // Made before the form follows the session, so it hears of an end first.
  Reconnector reconnector_;
  QTabWidget* pageSelector_ = nullptr;
  std::array<SchedulePage*, 10> schedulePages_{};
  UpdatePage* updatePage_ = nullptr;
  QRgb statusColour_ = qRgb(0, 0, 0);
  bool panelsQueued_ = false;
  Lock lock_ = Lock::kNone;
  SettingsImport* import_ = nullptr;  // while one runs
  int importChanges_ = 0;             // the lines of its list of changes
  int ranEntry_ = 0;                  // the entry that ran, until the controller's report of it
  QString searchText_;                // what the search does now
  QString searchProblems_;            // its ports that would not open
  // The lost connection that reconnecting follows: what was lost, where,
  // and the edits it took with it.
  std::optional<std::pair<Reconnector::Cause, ConnectionSession::EndReason>> lostEnd_;
  QString lostText_;
  std::string lostPlace_;
  std::string lostEdits_;
  QRgb lostColour_ = qRgb(0, 0, 0);
};
