// SPDX-License-Identifier: MIT
// The firmware page's words for a refused file and a stopped upload, from
// the current language file.
#pragma once

#include "firmware_words.h"

// Each text the file has; a text it lacks keeps its English word (the key
// table's stand-in says the same).
FirmwareWords FirmwareWordsFromLanguage();
