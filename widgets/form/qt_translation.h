// SPDX-License-Identifier: MIT
// Qt's own texts (the Yes and No of a question box) in the chosen language,
// where Debian ships Qt's translation for it.
#pragma once

#include <string>

// `languageName` is a language file's name such as "Korean" or "English".
// Returns true when a translation of Qt's texts was installed.
bool FollowLanguageInQt(const std::string& languageName);
