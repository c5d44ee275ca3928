// SPDX-License-Identifier: MIT
// Every key that the program looks up in a language file, with how it is
// used. The formatter takes its argument types from here, and the language
// files are checked against this list.
#pragma once

#include <span>
#include <string_view>

#include "lang_format.h"

enum class LangKeyUse {
  kText,         // GetLangText
  kMessageBox,   // message, "\n", caption: GetLangMessage and GetLangCaption
  kMessagePart,  // only the part before the last "\n" is used
  kFormat,       // FormatLangText with `arguments`
  kBarFormat,    // the progress bar's window text: it turns "%d" into the
                 // percentage itself, so at most one int conversion
};

struct LangKey {
  std::string_view name;
  LangKeyUse use;
  std::span<const LangArgType> arguments;  // for kFormat and kBarFormat
  // The keys this program added to the language files carry their English
  // text, which stands in when a language file lacks the key or leaves it
  // empty, so a button or box is never blank. Empty for the original keys.
  std::string_view english = {};
};

std::span<const LangKey> AllLangKeys();

// nullptr for a name that is not in the table (names match exactly: the
// program spells them one way).
const LangKey* FindLangKey(std::string_view name);
