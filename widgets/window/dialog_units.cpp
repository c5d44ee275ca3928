// SPDX-License-Identifier: MIT
#include "dialog_units.h"

#include <QFontMetrics>

// Turns dialog units into pixels with rounded integer arithmetic. ForFont measures the base sizes
// that X and Y scale by, and Rect and Size round each part on its own. A zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long product = static_cast<long long>(a) * b;
  // Rounding works on magnitudes, the sign returns last: -7 * 1 / 2 gives (7 + 1) / 2 = 4, so -4.
  const long long half = (c > 0 ? c : -c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const long long magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : baseX_(averageCharWidth), baseY_(charHeight) {}

DialogUnits DialogUnits::ForFont(const QFont& font) {
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetrics metrics(font);
  // Dividing 52 letters by 26 gives twice the mean, so adding 1 before halving rounds it: 390
  // pixels give 15, then 8.
  const int width = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
  return DialogUnits(width, metrics.height());
}

int DialogUnits::X(int units) const { return MulDiv(units, baseX_, 4); }
int DialogUnits::Y(int units) const { return MulDiv(units, baseY_, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }
