#include "pages.h"

#include "dialog_units.h"

namespace {
constexpr int kPageWidth = 520;
constexpr int kPageHeight = 330;
}  // namespace

CTabPageUPDATE::CTabPageUPDATE(const DialogUnits& units, QWidget* parent) : QWidget(parent) {
  setFixedSize(units.Size(kPageWidth, kPageHeight));
  setEnabled(false);
}

// The firmware information and texts arrive with the update page.
void CTabPageUPDATE::RefreshFirmwareInfo() {}
void CTabPageUPDATE::ApplyLanguage() {}
