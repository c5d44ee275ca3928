// SPDX-License-Identifier: MIT
// The import's texts from the current language file: the words of its list
// of changes, and why a settings file is refused.
#pragma once

#include <QString>

#include "change_words.h"
#include "settings_file.h"

// The panels' own labels where they have one (weekdays, sensor, outputs,
// contact), the import's keys for the rest; a text the file lacks keeps its
// English word.
ChangeWords ChangeWordsFromLanguage();

// Why `file` cannot be imported, with its line where it has one:
// "Line 7: wrong checksum". Empty for a file that was read.
QString SettingsFileProblem(const SettingsFile& file);
