// SPDX-License-Identifier: MIT
// One line of the received-data monitor: an optional time stamp, then the
// report's bytes in the send-string notation (hexadecimal pairs, or
// characters where possible), without trailing blanks.
#pragma once

#include <QString>
#include <QTime>

#include <cstdint>
#include <optional>
#include <span>

QString FormatMonitorLine(std::span<const uint8_t> bytes, std::optional<QTime> stamp,
                          bool characters);
