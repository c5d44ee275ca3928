// SPDX-License-Identifier: MIT
#include "lang_texts.h"

#include <algorithm>
#include <optional>

#include "lang_keys.h"
#include "profile_reader.h"

// Each lookup by key runs through GetLangText: it takes the raw value from the language file, or
// from the copy held during a LangTextPass, unescapes it and falls back on the key table's English
// text. The other lookups split that result into message and caption, format it or store it. They
// share languageFile, the pass count and the copy, so a change of file takes effect at the next
// lookup.
std::string languageFile;

namespace {

// Scans once from left to right, so inserted characters are never searched again. `pair` must not
// be empty, or `start` would stop advancing and the loop would not end.
std::string ReplaceAll(std::string_view text, std::string_view pair, char with) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(pair); at != std::string_view::npos; at = text.find(pair, start)) {
    out.append(text.substr(start, at - start));
    out += with;
    start = at + pair.size();
  }
  out.append(text.substr(start));
  return out;
}

// Where the message ends and the caption starts, or npos when the text is all
// message.
size_t SplitPoint(const std::string& text) {
  // "A\nB\nC" splits at 3: message "A\nB", caption "C".
  const size_t last = text.rfind('\n');
  return last == 0 ? std::string::npos : last;
}

// The copy of the language file that the current pass answers from.
struct PassCopy {
  std::string file;
  ProfileSection strings;
};
int openPasses = 0;
std::optional<PassCopy> passCopy;

std::string RawLangText(const std::string& key) {
  if (openPasses == 0) return ReadProfileString(languageFile, kLangSection, key);
  if (!passCopy || passCopy->file != languageFile)
    passCopy = PassCopy{languageFile, ReadProfileSection(languageFile, kLangSection)};
  return passCopy->strings.Value(key);
}

}  // namespace

LangTextPass::LangTextPass() { ++openPasses; }

LangTextPass::~LangTextPass() {
  // Nothing is kept between passes: an edited file counts from the next one.
  if (--openPasses == 0) passCopy.reset();
}

// A backslash has no escape of its own: two backslashes and an n become one backslash and a line
// feed.
std::string UnescapeLangText(std::string_view raw) {
  return ReplaceAll(ReplaceAll(raw, "\\n", '\n'), "\\r", '\r');
}

std::string GetLangText(const std::string& key) {
  std::string text = languageFile.empty() ? std::string() : UnescapeLangText(RawLangText(key));
  if (!text.empty()) return text;
  const LangKey* known = FindLangKey(key);
  return known ? UnescapeLangText(known->english) : text;
}

std::string MessagePart(const std::string& text) {
  const size_t split = SplitPoint(text);
  return split == std::string::npos ? text : text.substr(0, split);
}

std::string CaptionPart(const std::string& text) {
  const size_t split = SplitPoint(text);
  return split == std::string::npos ? std::string() : text.substr(split + 1);
}

std::string GetLangMessage(const std::string& key) { return MessagePart(GetLangText(key)); }

std::string GetLangCaption(const std::string& key) { return CaptionPart(GetLangText(key)); }

std::string FormatLangText(const std::string& key, const std::vector<LangArg>& args) {
  const std::string text = GetLangText(key);
  if (const LangKey* known = FindLangKey(key);
      known && (known->use == LangKeyUse::kFormat || known->use == LangKeyUse::kBarFormat)) {
    const std::vector<LangArgType> supplied = TypesOf(args);
    // Stricter than the format check, which lets a text leave arguments unused: two ints for
    // IDC_BUTTON_TIMESET, which has three, end here.
    if (!std::ranges::equal(supplied, known->arguments)) return ShowUnformatted(text, args);
  }
  return FormatCheckedText(text, args);
}

void TakeLangText(std::string& word, const std::string& key) {
  std::string text = GetLangText(key);
  if (!text.empty()) word = std::move(text);
}
