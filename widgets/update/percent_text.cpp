// SPDX-License-Identifier: MIT
#include "percent_text.h"

// Copies the text in one pass, replacing conversions as it meets them: "%d of 100%%" at 42 gives
// "42% of 100%".
QString FormatPercentText(const QString& windowText, int percent) {
  const QString number = QString::number(percent);
  QString text;
  text.reserve(windowText.size() + 8);
  for (qsizetype i = 0; i < windowText.size(); ++i) {
    const QChar c = windowText[i];
    // Null past the end, so a final '%' is copied as it is.
    const QChar next = i + 1 < windowText.size() ? windowText[i + 1] : QChar();
    if (c == QLatin1Char('%') && next == QLatin1Char('d')) {
      text += number;
      text += QLatin1Char('%');
      ++i;
    } else if (c == QLatin1Char('%') && next == QLatin1Char('%')) {
      text += QLatin1Char('%');
      ++i;
    } else {
      text += c;
    }
  }
  return text;
}
