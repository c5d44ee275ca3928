// The main form: connection list and button, status line, the page tabs,
// the language list, the version and the command buttons. It drives the
// controller object: the search, the initial read with its progress, the
// controls' enabling, factory reset, and the controller clock on button 1034.
//
// Everything runs on the user-interface thread; the link's notices arrive
// through the form's QtNotifyTarget, the synchronous ones while their worker
// waits.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "controller_clock.h"
#include "durno_func.h"
#include "pages.h"
#include "qt_notify_target.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
namespace Ui {
class MainForm;
}

// Timers, by the id of the control each serves.
inline constexpr int kStatusClearTimer = 1012;
inline constexpr int kFactoryResetTimer = 1033;
inline constexpr int kClockTimer = 1034;
inline constexpr int kRetryTimer = 1136;

inline constexpr QRgb kProgressColour = qRgb(0, 49, 150);

class CMainForm : public QWidget, public LinkMessageReceiver {
 public:
  CMainForm(CDURNOFunc& controller, std::string programFolder, const QFont& boldFont,
            QWidget* parent = nullptr);
  ~CMainForm() override;

  // Asks a question with Yes and No; true for Yes. Tests answer through it.
  std::function<bool(const QString& text, const QString& caption)> askYesNo;

  void SetStatus(const QString& text, QRgb colour);
  void RefreshControlStates();
  void ToggleConnection();
  void ScanLanguages();
  void SelectLanguage();
  void ApplyLanguage();

  void OnLinkMessage(const Message& message) override;
  void OnLinkTimer(int id) override;

  QtNotifyTarget& notifier() { return notifier_; }
  const ControllerClock& controllerClock() const { return controllerClock_; }
  QRgb statusColour() const { return statusColour_; }
  CTabPageUPDATE* updatePage() const { return updatePage_; }

 private:
  void BuildPages(const QFont& boldFont);
  void TakeStartArguments();
  void StartSearch();
  void ClearStatus();
  void OnTimeout(const Message& message);
  void OnReceived(const Message& message);
  void OnDecoded(const Message& message);
  void StartConnection();
  void ShowReadProgress(int entry);
  void TakeOverClock();
  void TickClock();
  void AskFactoryReset();
  void AskTimeSync();

  CDURNOFunc& controller_;
  const std::string programFolder_;
  std::unique_ptr<Ui::MainForm> ui_;
  QtNotifyTarget notifier_;
  QTabWidget* pageSelector_ = nullptr;
  std::array<CTabPageDEF*, 10> schedulePages_{};
  CTabPageUPDATE* updatePage_ = nullptr;
  QRgb statusColour_ = qRgb(0, 0, 0);
  ControllerClock controllerClock_;
  const MessageId rxData_;
  const MessageId rxTimeout_;
  const MessageId decoded_;
};

// The one main form, from its creation on.
extern CMainForm* mainForm;
