// SPDX-License-Identifier: MIT
#include "file_filter.h"

#include <QStringList>

#include "lang_texts.h"

// Turns pairs parted by '|' into Qt's filter syntax: "Firmware|*.bin;*.hex|" becomes "Firmware
// (*.bin *.hex)", and further pairs follow after ";;".
QString FileDialogFilter(const std::string& languageText) {
  const QString text = QString::fromStdString(MessagePart(languageText));
  if (!text.contains(QLatin1Char('|'))) return text;
  QStringList parts = text.split(QLatin1Char('|'));
  QStringList entries;
  // Stops before a part without a partner, such as the empty one after a closing '|'.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns =
        parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    if (description.isEmpty() && patterns.isEmpty()) continue;
    entries << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return entries.join(QStringLiteral(";;"));
}
