#include "pages.h"

#include "dialog_units.h"

namespace {
constexpr int kPageWidth = 520;
constexpr int kPageHeight = 330;
}  // namespace

CTabPageDEF::CTabPageDEF(int pageNumber, const DialogUnits& units, QWidget* parent)
    : QWidget(parent), pageNumber_(pageNumber) {
  setFixedSize(units.Size(kPageWidth, kPageHeight));
  setEnabled(false);
}

// The entry panels that these refresh arrive with the schedule pages.
void CTabPageDEF::Refresh() {}
void CTabPageDEF::ApplyLanguage() {}

CTabPageUPDATE::CTabPageUPDATE(const DialogUnits& units, QWidget* parent) : QWidget(parent) {
  setFixedSize(units.Size(kPageWidth, kPageHeight));
  setEnabled(false);
}

// The firmware information and texts arrive with the update page.
void CTabPageUPDATE::RefreshFirmwareInfo() {}
void CTabPageUPDATE::ApplyLanguage() {}
