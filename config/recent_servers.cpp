// SPDX-License-Identifier: MIT
#include "recent_servers.h"

#include <strings.h>

#include <algorithm>
#include <sstream>

#include "language_setting.h"
#include "settings_key.h"

namespace {

// Keeps a short list of targets, newest first, as one blank-separated string in the settings
// store. Reading splits that string and passes each word through AddOnce, which drops unusable
// words, repeats and whatever exceeds the limit. Remembering rebuilds the list through the same
// filter with the new target in front. Characters must lie between 0x21 and 0x7E, so a target
// cannot contain the separator.
bool IsStorableTarget(const std::string& target) {
  if (target.empty() || target.size() > kLongestServerText) return false;
  return std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void AddOnce(std::vector<std::string>& list, const std::string& target) {
  if (list.size() >= kMostRecentServers || !IsStorableTarget(target)) return;
  for (const std::string& kept : list)
    if (SameIgnoringCase(kept, target)) return;
  list.push_back(target);
}

std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& target : list) text += (text.empty() ? "" : " ") + target;
  return text;
}

}  // namespace

std::vector<std::string> ReadRecentServers() {
  std::string text;
  SettingsKey registry(HKEY_LOCAL_MACHINE, true);
  if (registry.OpenKey(kLanguageKeyPath)) registry.ReadString(kRecentServersValueName, text);
  registry.CloseKey();
  std::vector<std::string> list;
  std::istringstream words(text);
  for (std::string word; list.size() < kMostRecentServers && words >> word;) AddOnce(list, word);
  return list;
}

void RememberRecentServer(const std::string& target) {
  if (!IsStorableTarget(target)) return;
  const std::vector<std::string> before = ReadRecentServers();
  // Starting with the target lets AddOnce drop its older copy: with "a b c" stored, remembering
  // "B" gives "B a c". With eight other targets stored, the oldest falls off.
  std::vector<std::string> after{target};
  for (const std::string& kept : before) AddOnce(after, kept);
  // Each write replaces the whole store under its lock: skip one that
  // changes nothing.
  if (after == before) return;
  SettingsKey registry(HKEY_LOCAL_MACHINE, false);
  if (registry.OpenKey(kLanguageKeyPath)) {
    registry.WriteString(kRecentServersValueName, Joined(after));
    registry.FlushKey();
  }
  registry.CloseKey();
}
