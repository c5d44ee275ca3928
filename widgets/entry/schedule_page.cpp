// SPDX-License-Identifier: MIT
#include "schedule_page.h"

#include <QFrame>

#include "entry_panel.h"
#include "form_template.h"
#include "lang_texts.h"
#include "text_colour.h"
#include "ui_schedule_page.h"

// Sets up the header at once and leaves the page disabled, while the four entry panels come later,
// from BuildPanels or the first show. Session signals, refreshes and language requests then fan
// out over panels_, passing by slots that are still null. The panels are children of the page, so
// Qt deletes them and panels_ only points at them. `say` has to be set before the panels are
// built, as they take it at that moment.
SchedulePage::SchedulePage(int pageNumber, ConnectionSession& session, const QFont& boldFont,
                           const DialogUnits& units, QWidget* parent)
    : QWidget(parent),
      pageNumber_(pageNumber),
      session_(session),
      boldFont_(boldFont),
      units_(units),
      ui_(std::make_unique<Ui::SchedulePage>()) {
  ui_->setupUi(this);
  ApplyDialogUnits(this, units);
  setEnabled(false);

  ui_->header->setFont(boldFont);
  SetTextColour(ui_->header, kPageHeaderColour);
  ui_->header->setAccessibleDescription(QStringLiteral("page %1 header").arg(pageNumber + 1));

  connect(&session, &ConnectionSession::statusReady, this, [this] { Refresh(); });
  connect(&session, &ConnectionSession::disconnected, this, [this] { Refresh(); });
  connect(&session, &ConnectionSession::finishing, this, [this] {
    for (EntryPanel* panel : panels_)
      if (panel) panel->FlushPendingWrites();
  });
}

SchedulePage::~SchedulePage() = default;

void SchedulePage::BuildPanels() {
  // Runs at each show as well as on request. The first slot speaks for all four, since one call
  // fills them all.
  if (panelsBuilt()) return;
  // The hosts only mark the places; the panels touch one another in a column.
  const std::array<QFrame*, kPanelsPerPage> hosts = {ui_->panelHost1, ui_->panelHost2,
                                                     ui_->panelHost3, ui_->panelHost4};
  const LangTextPass pass;
  for (int i = 0; i < kPanelsPerPage; ++i) {
    // The index counts from 0: on page 2 the panel with i = 3 gets 4 * 2 + 3 = 11, which the user
    // knows as entry 12.
    auto* panel = new EntryPanel(static_cast<unsigned>(kPanelsPerPage * pageNumber_ + i), session_,
                                 boldFont_, units_, this);
    panel->say = say;
    panel->setGeometry(hosts[i]->geometry());
    panel->ApplyLanguage();
    panel->Refresh();
    panel->show();
    panels_[i] = panel;
  }
}

void SchedulePage::showEvent(QShowEvent* event) {
  BuildPanels();
  QWidget::showEvent(event);
}

void SchedulePage::Refresh() {
  for (EntryPanel* panel : panels_)
    if (panel) panel->Refresh();
}

void SchedulePage::ApplyLanguage() {
  ui_->header->setText(QString::fromStdString(GetLangText("IDC_PAGEDEF_HEADER")));
  for (EntryPanel* panel : panels_)
    if (panel) panel->ApplyLanguage();
}
