// SPDX-License-Identifier: MIT
// Reading a settings file from disk: at most 1 MiB (a settings file is
// about 7 KiB; anything larger is not one), then the strict Intel HEX read
// over the forty entries' 2,560 bytes, then the values no controller may be
// sent.
#pragma once

#include <string>

#include "intel_hex.h"
#include "settings_image.h"

enum class SettingsFileError {
  kNone,
  kUnreadable,  // missing, not a regular file (refused at once), no right to read it, a read error
  kTooLarge,
  kNotHex,             // `image.error` and `image.line` say why
  kSendStringTooLong,  // `overlong` says where
};

struct SettingsFile {
  SettingsFileError error = SettingsFileError::kNone;
  HexImage image;
  OverlongSendString overlong;
};

inline constexpr size_t kSettingsFileLimit = 1 << 20;

SettingsFile ReadSettingsFile(const std::string& path);
