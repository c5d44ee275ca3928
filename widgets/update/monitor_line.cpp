// SPDX-License-Identifier: MIT
#include "monitor_line.h"

#include "send_string.h"

// Joins the zero-padded time, if given, and the rendered bytes, then trims blanks from the end:
// 9:05:03 and 7 ms gives "[09:05:03.007] " before the bytes.
QString FormatMonitorLine(std::span<const uint8_t> bytes, std::optional<QTime> stamp,
                          bool characters) {
  QString line;
  if (stamp) {
    line = QStringLiteral("[%1:%2:%3.%4] ")
               .arg(stamp->hour(), 2, 10, QLatin1Char('0'))
               .arg(stamp->minute(), 2, 10, QLatin1Char('0'))
               .arg(stamp->second(), 2, 10, QLatin1Char('0'))
               .arg(stamp->msec(), 3, 10, QLatin1Char('0'));
  }
  // The send-string renderer has the same pieces and drops the last blank.
  const std::u16string pieces = FormatSendString(bytes, characters);
  // The explicit length keeps a null character from ending the text early.
  line += QString::fromUtf16(pieces.data(), static_cast<qsizetype>(pieces.size()));
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line;
}
