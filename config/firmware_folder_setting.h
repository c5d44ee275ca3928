// SPDX-License-Identifier: MIT
// The folder the firmware page last took a file from: value "FirmwareFolder"
// of the key the language is remembered in (language_setting.h), so it
// follows the same rules: kept only where the key exists and this user may
// write the store, never created.
#pragma once

#include <string>

inline constexpr const char* kFirmwareFolderValueName = "FirmwareFolder";

// The remembered folder; empty when none is.
std::string ReadFirmwareFolderSetting();

// Stores `folder` (an absolute path) when it differs from the remembered one.
void WriteFirmwareFolderSetting(const std::string& folder);
