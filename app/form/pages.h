// The pages under the main form's tabs. A schedule page shows four entries,
// the update page the controller's firmware; until their contents are
// built they are their empty templates (dialogs 1802 and 1801, 520 x 330
// dialog units, created disabled).
#pragma once

#include <QWidget>

class DialogUnits;

class CTabPageDEF : public QWidget {
 public:
  CTabPageDEF(int pageNumber, const DialogUnits& units, QWidget* parent = nullptr);
  int pageNumber() const { return pageNumber_; }
  void Refresh();
  void ApplyLanguage();

 private:
  const int pageNumber_;
};

class CTabPageUPDATE : public QWidget {
 public:
  CTabPageUPDATE(const DialogUnits& units, QWidget* parent = nullptr);
  void RefreshFirmwareInfo();
  void ApplyLanguage();
};
