// SPDX-License-Identifier: MIT
#include "reconnect_setting.h"

#include <string>

#include "language_setting.h"
#include "settings_key.h"

// Keeps one on/off flag as text in the settings store. The string starts empty and just an exact
// "1" reads as on, so a key that cannot be opened means off.
bool ReadReconnectSetting() {
  std::string value;
  SettingsKey registry(HKEY_LOCAL_MACHINE, true);
  if (registry.OpenKey(kLanguageKeyPath)) registry.ReadString(kReconnectValueName, value);
  registry.CloseKey();
  return value == "1";
}

void WriteReconnectSetting(bool on) {
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  if (registry.OpenKey(kLanguageKeyPath)) {
    registry.WriteString(kReconnectValueName, on ? "1" : "0");
    registry.FlushKey();
  }
  registry.CloseKey();
}
