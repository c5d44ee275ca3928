// SPDX-License-Identifier: MIT
// A schedule page (dialog 1802): a header over the panels of four
// consecutive entries; page k shows the entries numbered 4k + 1 to 4k + 4.
// It holds no data of its own: it follows the connection and refreshes its
// panels when the initial read is over and when the connection ends, has
// them hand over their pending edits when the user disconnects, and
// passes the main form's refresh and language requests on to them.
//
// The panels are built by BuildPanels, not by the constructor: the main
// form builds the first page's before its window shows and the others' just
// after its first paint (or when a search starts, or a page is shown,
// whichever comes first), so the window is on the screen without waiting
// for 36 panels nobody sees yet. Until then panel(i) is null, and refresh
// and language requests pass the missing panels by; a panel built later
// takes the current language and state at once.
//
// User-interface thread only.
#pragma once

#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "connection_session.h"
#include "dialog_units.h"

class EntryPanel;
namespace Ui {
class SchedulePage;
}

inline constexpr QRgb kPageHeaderColour = qRgb(0, 49, 150);

class SchedulePage : public QWidget {
 public:
  static constexpr int kPanelsPerPage = 4;

  SchedulePage(int pageNumber, ConnectionSession& session, const QFont& boldFont,
               const DialogUnits& units, QWidget* parent = nullptr);
  ~SchedulePage() override;

  int pageNumber() const { return pageNumber_; }
  // Null until BuildPanels.
  EntryPanel* panel(int i) const { return panels_[i]; }
  bool panelsBuilt() const { return panels_[0] != nullptr; }
  // Builds the four panels once, with the current language and state.
  void BuildPanels();

  void Refresh();
  void ApplyLanguage();

  // Handed to each panel as it is built: where it tells the user what
  // became of an edit (EntryPanel::say).
  std::function<void(const QString& text, bool problem)> say;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const int pageNumber_;
  ConnectionSession& session_;
  const QFont boldFont_;
  const DialogUnits units_;
  std::unique_ptr<Ui::SchedulePage> ui_;
  std::array<EntryPanel*, kPanelsPerPage> panels_{};
};
