// SPDX-License-Identifier: MIT
// The remembered language: value "Language" of the machine-wide key below.
#pragma once

#include <string>

inline constexpr const char* kLanguageKeyPath = "SOFTWARE\\Tavrel Electronics\\OrvexUtility";
inline constexpr const char* kLanguageValueName = "Language";
inline constexpr const char* kDefaultLanguage = "Korean";

// The remembered name; kDefaultLanguage when the key or the value is missing
// or the value is empty.
std::string ReadLanguageSetting();

// Stores the name when the key exists and this user may write it; otherwise
// the choice is simply not remembered. The key is never created.
void WriteLanguageSetting(const std::string& name);
