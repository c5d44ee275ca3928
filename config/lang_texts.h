// SPDX-License-Identifier: MIT
// The four lookups that every window uses for its texts, in the current
// language file's section "STRING". Texts are UTF-8.
//
// Used on the interface thread only: `languageFile` and the pass's copy of
// the file have no lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang_format.h"

// Full path of the current language file; empty until a language is chosen,
// and every lookup yields the empty text while it is.
extern std::string languageFile;

inline constexpr const char* kLangSection = "STRING";

// While at least one LangTextPass lives (they nest), the lookups read and
// decode the current language file once, at the first lookup, and answer
// the rest of the pass from that copy; a different languageFile during the
// pass is read anew. When the last pass ends the copy is dropped.
class LangTextPass {
 public:
  LangTextPass();
  ~LangTextPass();
  LangTextPass(const LangTextPass&) = delete;
  LangTextPass& operator=(const LangTextPass&) = delete;
};

// The key's value (empty when the file, the section or the key is missing,
// unless the key table gives the key an English text, which stands in then)
// with every backslash-n turned into a line feed, and after that every
// backslash-r into a carriage return. Outside a LangTextPass the file is
// read again on every call.
std::string GetLangText(const std::string& key);
// Replaces `word` (a default already in it) with the key's text, unless that
// text is empty.
void TakeLangText(std::string& word, const std::string& key);

// Message boxes keep message and caption in one text: the caption is what
// follows the last line feed.
std::string GetLangMessage(const std::string& key);
std::string GetLangCaption(const std::string& key);

// The key's text used as a format for `args` (see lang_format.h for what is
// accepted and what is shown otherwise). For a format key of the key table,
// `args` must have the table's types; other lists show the text unformatted.
std::string FormatLangText(const std::string& key, const std::vector<LangArg>& args);

// The pieces above on a text already at hand.
std::string UnescapeLangText(std::string_view raw);
// The text before the last line feed; the whole text when it has none or its
// only line feed is its first character.
std::string MessagePart(const std::string& text);
// The text after the last line feed; empty in the two cases above.
std::string CaptionPart(const std::string& text);
