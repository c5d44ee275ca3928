// SPDX-License-Identifier: MIT
#include "language_setting.h"

#include "settings_key.h"

// Each call opens the key, moves one string and closes the key again, so no handle is held between
// calls. An empty name becomes the default on reading.
std::string ReadLanguageSetting() {
  std::string name;
  SettingsKey registry(HKEY_LOCAL_MACHINE, true);
  if (registry.OpenKey(kLanguageKeyPath)) registry.ReadString(kLanguageValueName, name);
  registry.CloseKey();
  return name.empty() ? std::string(kDefaultLanguage) : name;
}

void WriteLanguageSetting(const std::string& name) {
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  if (registry.OpenKey(kLanguageKeyPath)) {
    registry.WriteString(kLanguageValueName, name);
    registry.FlushKey();
  }
  registry.CloseKey();
}
