// SPDX-License-Identifier: MIT
#include "settings_format.h"

#include "ini_text.h"

namespace {

// Parses and edits the text of the settings store, held as a list of lines so that comments, blank
// lines and unrecognized lines survive an edit. Headings name keys by their backslash path;
// lookups walk the lines and track whether the latest heading is the wanted key. SetValue replaces
// or adds a value line, and Text joins the lines again. Values are encoded on the way in and
// decoded on the way out, so the two conversions must stay each other's inverse.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return TrimBlanks(line.substr(1, line.size() - 2));
}

bool IsComment(std::string_view trimmed) {
  return trimmed.starts_with(';') || trimmed.starts_with('#');
}

struct ValueLine {
  std::string_view name;
  std::string_view written;
};

// The returned views point into the given line and last no longer than it does. The first '='
// splits, so a value may contain more of them.
std::optional<ValueLine> ParseValueLine(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || IsComment(line)) return std::nullopt;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return ValueLine{TrimBlanks(line.substr(0, equals)), TrimBlanks(line.substr(equals + 1))};
}

bool SameKey(std::string_view a, std::string_view b) {
  return EqualsIgnoringCase(WithoutTrailingBackslash(a), WithoutTrailingBackslash(b));
}

// Undoes the escapes of EncodeStoredValue in one pass from left to right, so two backslashes and
// an 'n' give one backslash and an 'n', not a line break.
std::string Unescape(std::string_view quoted) {
  std::string out;
  out.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c != '\\' || i + 1 == quoted.size()) {
      out += c;
      continue;
    }
    switch (quoted[i + 1]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      // This continue belongs to the loop and skips the extra step below, so the character after
      // the backslash is read on its own.
      default: out += c; continue;  // not an escape: keep the backslash
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string_view WithoutTrailingBackslash(std::string_view keyPath) {
  if (keyPath.ends_with('\\')) keyPath.remove_suffix(1);
  return keyPath;
}

std::string JoinKeyPath(std::string_view parent, std::string_view child) {
  parent = WithoutTrailingBackslash(parent);
  child = WithoutTrailingBackslash(child);
  if (parent.empty()) return std::string(child);
  if (child.empty()) return std::string(parent);
  return std::string(parent) + '\\' + std::string(child);
}

// Refuses names that would not read back the same: '=' would end the name early, outer blanks
// would be trimmed, and a leading '[', ';' or '#' could turn the line into a heading or a comment.
bool IsStorableValueName(std::string_view name) {
  if (name.empty() || name != TrimBlanks(name)) return false;
  if (name.find_first_of("=\r\n") != std::string_view::npos) return false;
  return name.front() != '[' && !IsComment(name);
}

std::string EncodeStoredValue(std::string_view text) {
  // Quotes are added where the plain form would not read back: outer blanks would be trimmed, a
  // line break would split the line, and empty text would decode as no value. Other text stays as
  // it is, so C:\new keeps its single backslash, because escapes are undone just inside quotes.
  const bool quoted = text.empty() || IsBlank(text.front()) || IsBlank(text.back()) ||
                      text.front() == '"' || text.find_first_of("\r\n") != std::string_view::npos;
  if (!quoted) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

StoredValue DecodeStoredValue(std::string_view written) {
  written = TrimBlanks(written);
  // Nothing after the '=' gives false, while a written pair of quotes gives empty text with true,
  // so the two cases stay distinct.
  if (written.empty()) return StoredValue{"", false};
  if (written.size() >= 2 && written.front() == '"' && written.back() == '"')
    return StoredValue{Unescape(written.substr(1, written.size() - 2)), true};
  return StoredValue{std::string(written), true};
}

SettingsDocument::SettingsDocument(std::string_view text) {
  for (const std::string_view line : SplitLines(text)) lines_.emplace_back(line);
}

bool SettingsDocument::HasKey(std::string_view keyPath) const {
  const std::string_view wanted = WithoutTrailingBackslash(keyPath);
  if (wanted.empty()) return true;  // the root
  // The added backslash lets [A\B\C] prove that A\B exists, while [A\Bc] does not.
  const std::string below = std::string(wanted) + '\\';
  for (const std::string& line : lines_) {
    const auto section = SectionName(line);
    if (section && (SameKey(*section, wanted) || StartsWithIgnoringCase(*section, below)))
      return true;
  }
  return false;
}

std::optional<StoredValue> SettingsDocument::FindValue(std::string_view keyPath,
                                                       std::string_view name) const {
  bool inKey = false;
  for (const std::string& line : lines_) {
    if (const auto section = SectionName(line)) {
      // Set anew at each heading, so a key whose heading occurs twice is searched in both places
      // and the earlier value wins.
      inKey = SameKey(*section, keyPath);
      continue;
    }
    if (!inKey) continue;
    const auto value = ParseValueLine(line);
    if (value && EqualsIgnoringCase(value->name, name)) return DecodeStoredValue(value->written);
  }
  return std::nullopt;
}

bool SettingsDocument::SetValue(std::string_view keyPath, std::string_view name,
                                std::string_view text) {
  const std::string_view key = WithoutTrailingBackslash(keyPath);
  // A key that does not exist is refused here, so setting a value never creates one.
  if (key.empty() || !IsStorableValueName(name) || !HasKey(key)) return false;
  const std::string newLine = std::string(name) + '=' + EncodeStoredValue(text);

  bool inKey = false;
  std::optional<size_t> firstSection;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (const auto section = SectionName(lines_[i])) {
      inKey = SameKey(*section, key);
      // The scan goes on after noting the first section, since the value may stand in a later
      // section of the same key and must be replaced there, not added twice.
      if (inKey && !firstSection) firstSection = i;
      continue;
    }
    const auto value = inKey ? ParseValueLine(lines_[i]) : std::nullopt;
    if (value && EqualsIgnoringCase(value->name, name)) {
      lines_[i] = newLine;
      return true;
    }
  }

  if (!firstSection) {  // the key exists only as the parent of others
    // Sets the new section apart with a blank line, unless the text is empty or already ends in
    // one.
    if (!lines_.empty() && !TrimBlanks(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back('[' + std::string(key) + ']');
    lines_.push_back(newLine);
    return true;
  }
  // After the section's last non-blank line, so a blank line that separates
  // it from the next section stays where it is.
  size_t insertAt = *firstSection + 1;
  for (size_t i = insertAt; i < lines_.size() && !SectionName(lines_[i]); ++i)
    if (!TrimBlanks(lines_[i]).empty()) insertAt = i + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
  return true;
}

// Ends each line with LF, the last one included, whatever line ends the parsed text had.
std::string SettingsDocument::Text() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += '\n';
  }
  return out;
}
