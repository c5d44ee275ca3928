/*
 * Fetches texts from the current language file by key, reading the file again on each call, and
 * turns written \n and \r into real control characters. One value can hold a message and its
 * caption, which are split at the last line break. Formatting compares the argument types with the
 * key table first.
 */
#include "lang_texts.h"

#include <algorithm>

#include "lang_keys.h"
#include "profile_reader.h"

std::string languageFile;

namespace {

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
  const size_t last = text.rfind('\n');
  // A line break at position 0 does not split, so the message is never cut to nothing: "Disk
  // full\nError" splits at 9, "\nError" stays whole with an empty caption.
  return last == 0 ? std::string::npos : last;
}

}  // namespace

std::string UnescapeLangText(std::string_view raw) {
  return ReplaceAll(ReplaceAll(raw, "\\n", '\n'), "\\r", '\r');
}

std::string GetLangText(const std::string& key) {
  if (languageFile.empty()) return {};
  return UnescapeLangText(ReadProfileString(languageFile, kLangSection, key));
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
    // For example, IDC_BUTTON_TIMESET needs exactly three ints; two ints, or a string among them,
    // go to ShowUnformatted instead.
    const std::vector<LangArgType> supplied = TypesOf(args);
    if (!std::ranges::equal(supplied, known->arguments)) return ShowUnformatted(text, args);
  }
  return FormatCheckedText(text, args);
}
