// A schedule page (dialog 1802): a header over the panels of four
// consecutive entries; page k shows the entries numbered 4k + 1 to 4k + 4.
// It holds no data of its own: it follows the connection and refreshes its
// panels when the initial read is over and when the connection ends, and
// passes the main form's refresh and language requests on to them.
//
// User-interface thread only.
#pragma once

#include <QFont>
#include <QWidget>

#include <array>
#include <memory>

#include "connection_session.h"
#include "dialog_units.h"

class CSubSCH;
namespace Ui {
class SchedulePage;
}

inline constexpr QRgb kPageHeaderColour = qRgb(0, 49, 150);

class CTabPageDEF : public QWidget {
 public:
  static constexpr int kPanelsPerPage = 4;

  CTabPageDEF(int pageNumber, ConnectionSession& session, const QFont& boldFont,
              const DialogUnits& units, QWidget* parent = nullptr);
  ~CTabPageDEF() override;

  int pageNumber() const { return pageNumber_; }
  CSubSCH* panel(int i) const { return panels_[i]; }

  void Refresh();
  void ApplyLanguage();

 private:
  const int pageNumber_;
  std::unique_ptr<Ui::SchedulePage> ui_;
  std::array<CSubSCH*, kPanelsPerPage> panels_{};
};
