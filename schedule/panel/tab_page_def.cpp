/*
 * Creates the panels the first time the page is shown, so until then panels_ holds nulls and each
 * loop over it skips them. The session's statusReady and disconnected signals both end in Refresh,
 * and its finishing signal makes the panels hand over edits they still hold. The panels are
 * children of the page, which deletes them with itself.
 */
#include "tab_page_def.h"

#include <QFrame>

#include "form_template.h"
#include "lang_texts.h"
#include "sub_sch.h"
#include "text_colour.h"
#include "ui_schedule_page.h"

CTabPageDEF::CTabPageDEF(int pageNumber, ConnectionSession& session, const QFont& boldFont,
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

  ui_->header1902->setFont(boldFont);
  SetTextColour(ui_->header1902, kPageHeaderColour);
  ui_->header1902->setAccessibleDescription(
      QStringLiteral("page %1 header").arg(pageNumber + 1));

  connect(&session, &ConnectionSession::statusReady, this, [this] { Refresh(); });
  connect(&session, &ConnectionSession::disconnected, this, [this] { Refresh(); });
  // The session emits this before it looks whether the link is busy, so writes queued here are
  // still waited for before the port closes.
  connect(&session, &ConnectionSession::finishing, this, [this] {
    for (CSubSCH* panel : panels_)
      if (panel) panel->FlushPendingWrites();
  });
}

CTabPageDEF::~CTabPageDEF() = default;

void CTabPageDEF::BuildPanels() {
  if (panelsBuilt()) return;
  // The hosts only mark the places; the panels touch one another in a column.
  const std::array<QFrame*, kPanelsPerPage> hosts = {ui_->panelHost2101, ui_->panelHost2102,
                                                     ui_->panelHost2103, ui_->panelHost2104};
  const LangTextPass pass;
  for (int i = 0; i < kPanelsPerPage; ++i) {
    // Entries count from zero here: page 2 gives its panels 8 to 11.
    auto* panel = new CSubSCH(static_cast<unsigned>(kPanelsPerPage * pageNumber_ + i), session_,
                              boldFont_, units_, this);
    panel->setGeometry(hosts[i]->geometry());
    panel->ApplyLanguage();
    panel->Refresh();
    // A child made while its parent is already being shown stays hidden without this.
    panel->show();
    panels_[i] = panel;
  }
}

void CTabPageDEF::showEvent(QShowEvent* event) {
  BuildPanels();
  QWidget::showEvent(event);
}

void CTabPageDEF::Refresh() {
  for (CSubSCH* panel : panels_)
    if (panel) panel->Refresh();
}

void CTabPageDEF::ApplyLanguage() {
  ui_->header1902->setText(QString::fromStdString(GetLangText("IDC_PAGEDEF_HEADER")));
  for (CSubSCH* panel : panels_)
    if (panel) panel->ApplyLanguage();
}
