// The update page under the main form's last tab: the controller's firmware.
// Until its contents are built it is its empty template (dialog 1801, 520 x
// 330 dialog units, created disabled). The schedule pages are
// tab_page_def.h.
#pragma once

#include <QWidget>

class DialogUnits;

class CTabPageUPDATE : public QWidget {
 public:
  CTabPageUPDATE(const DialogUnits& units, QWidget* parent = nullptr);
  void RefreshFirmwareInfo();
  void ApplyLanguage();
};
