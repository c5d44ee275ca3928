// SPDX-License-Identifier: MIT
#include "profile_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "file_read.h"
#include "ini_text.h"
#include "utf8.h"

namespace {

// Turns the bytes of an INI file into a lookup table for one section and serves strings and
// integers from it. The bytes are first decoded to UTF-8, then split into lines and scanned once;
// the string and integer reads both go through that scan. A missing file, section or key ends as
// an empty string, which the integer read turns into the caller's default.
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The size check keeps a lone quote, which is first and last character at once, from being taken
// for a pair.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::string DecodeProfileText(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark)) return Utf16LeToUtf8(bytes.substr(kUtf16LeMark.size()));
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  return SanitizeUtf8(bytes);
}

// The reference points into this table, or to a shared empty string for a missing key, so it must
// not be kept longer than the table.
const std::string& ProfileSection::Value(std::string_view key) const {
  static const std::string kNone;
  const auto found = values_.find(FoldedAscii(key));
  return found == values_.end() ? kNone : found->second;
}

void ProfileSection::AddFirst(std::string_view key, std::string_view value) {
  // try_emplace leaves an existing entry untouched, which is what makes the first line of a key
  // win.
  values_.try_emplace(FoldedAscii(key), CutToCharacters(value, kProfileValueLimit));
}

ProfileSection ProfileSectionFromBytes(std::string_view fileBytes, std::string_view section) {
  const std::string text = DecodeProfileText(fileBytes);
  ProfileSection values;
  bool inSection = false;
  for (const std::string_view rawLine : SplitLines(text)) {
    const std::string_view line = TrimBlanks(rawLine);
    if (line.starts_with('[')) {
      const size_t close = line.find(']');
      // A '[' line without ']' neither ends the current section nor starts another.
      if (close == std::string_view::npos) continue;
      if (inSection) break;  // the first section of the name was read in full
      inSection = EqualsIgnoringCase(TrimBlanks(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection || line.starts_with(';')) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    values.AddFirst(TrimBlanks(line.substr(0, equals)),
                    Unquote(TrimBlanks(line.substr(equals + 1))));
  }
  return values;
}

ProfileSection ReadProfileSection(const std::string& file, const std::string& section) {
  std::string bytes;
  if (ReadFilePrefix(file, kProfileFileLimit, bytes) != FileRead::kRead) return {};
  return ProfileSectionFromBytes(bytes, section);
}

std::string ProfileStringFromBytes(std::string_view fileBytes, std::string_view section,
                                   std::string_view key) {
  // Returning by value copies the text before the temporary table that holds it is destroyed.
  return ProfileSectionFromBytes(fileBytes, section).Value(key);
}

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key) {
  return ReadProfileSection(file, section).Value(key);
}

int ProfileIntFromValue(std::string_view value, int defaultValue) {
  if (value.empty()) return defaultValue;
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  int64_t magnitude = 0;
  // One past INT_MAX is the magnitude of INT_MIN, so "-2147483648" comes out exact while
  // "2147483648" becomes 2147483647. Capping at each digit keeps the 64-bit product from
  // overflowing, however many digits follow.
  constexpr int64_t kLimit = int64_t{INT_MAX} + 1;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    magnitude = std::min(kLimit, magnitude * 10 + (value[i] - '0'));
  const int64_t signedValue = negative ? -magnitude : std::min<int64_t>(magnitude, INT_MAX);
  return static_cast<int>(signedValue);
}

int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                   int defaultValue) {
  return ProfileIntFromValue(ReadProfileString(file, section, key), defaultValue);
}
