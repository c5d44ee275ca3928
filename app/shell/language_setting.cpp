/*
 * Keeps the language name in one machine-wide registry value; reading falls back to the default
 * when the key cannot be opened or the name stays empty.
 */
#include "language_setting.h"

#include "registry_func.h"

std::string ReadLanguageSetting() {
  std::string name;
  CRegistryFunc registry(HKEY_LOCAL_MACHINE, true);
  if (registry.OpenKey(kLanguageKeyPath)) registry.ReadString(kLanguageValueName, name);
  registry.CloseKey();
  return name.empty() ? std::string(kDefaultLanguage) : name;
}

void WriteLanguageSetting(const std::string& name) {
  CRegistryFunc registry(HKEY_LOCAL_MACHINE, false);
  if (registry.OpenKey(kLanguageKeyPath)) {
    registry.WriteString(kLanguageValueName, name);
    registry.FlushKey();
  }
  registry.CloseKey();
}
