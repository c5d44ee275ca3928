// SPDX-License-Identifier: MIT
#include "firmware_folder_setting.h"

#include "language_setting.h"
#include "settings_key.h"

std::string ReadFirmwareFolderSetting() {
  std::string folder;
  SettingsKey registry(HKEY_LOCAL_MACHINE, true);
  if (registry.OpenKey(kLanguageKeyPath)) registry.ReadString(kFirmwareFolderValueName, folder);
  registry.CloseKey();
  return folder;
}

void WriteFirmwareFolderSetting(const std::string& folder) {
  // Each write replaces the whole store under its lock: skip one that
  // changes nothing.
  if (folder.empty() || folder == ReadFirmwareFolderSetting()) return;
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  if (registry.OpenKey(kLanguageKeyPath)) {
    registry.WriteString(kFirmwareFolderValueName, folder);
    registry.FlushKey();
  }
  registry.CloseKey();
}
