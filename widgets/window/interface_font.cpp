// SPDX-License-Identifier: MIT
#include "interface_font.h"

#include <cmath>

int UiFontPixelHeight(int dpiY) {
  // At 100 dpi the product is 12.5, which lround takes to 13, giving -13.
  return -static_cast<int>(std::lround(kUiFontPoints * static_cast<double>(dpiY) / 72.0));
}

QFont CreateUiFont(bool bold, const QString& face) {
  QFont font(face);
  font.setPointSize(kUiFontPoints);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  font.setFixedPitch(true);
  // Guides Qt's choice of a substitute when the face is not installed.
  font.setStyleHint(QFont::TypeWriter);
  return font;
}
