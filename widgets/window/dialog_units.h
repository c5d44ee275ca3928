// SPDX-License-Identifier: MIT
// Dialog units to pixels, from the dialog font's metrics, so a form laid out
// in dialog units keeps its proportions with any font and screen: one
// horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its character height.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
 public:
  // From explicit base units (average character width and height in pixels).
  DialogUnits(int averageCharWidth, int charHeight);
  // From a font: the average width of the 52 Latin letters, rounded, and the
  // font's line height.
  static DialogUnits ForFont(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

  int averageCharWidth() const { return baseX_; }
  int charHeight() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);
