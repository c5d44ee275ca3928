/*
 * Looks up one key of an INI file and returns its value as UTF-8. The file is read up to a size
 * limit, decoded by its byte order mark, then scanned line by line until the key turns up in the
 * section. An unreadable file, a missing section and a missing key all give an empty string.
 */
#include "profile_reader.h"

#include "file_read.h"
#include "ini_text.h"
#include "utf8.h"

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string_view Unquote(std::string_view value) {
  // The size check keeps a lone quote as it is, since it would otherwise count as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::string DecodeProfileText(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark)) return Utf16LeToUtf8(bytes.substr(kUtf16LeMark.size()));
  // Left in place, the mark would hide a '[' at the start of the first line.
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  return SanitizeUtf8(bytes);
}

std::string ProfileStringFromBytes(std::string_view fileBytes, std::string_view section,
                                   std::string_view key) {
  const std::string text = DecodeProfileText(fileBytes);
  bool inSection = false;
  for (const std::string_view rawLine : SplitLines(text)) {
    const std::string_view line = TrimBlanks(rawLine);
    if (line.starts_with('[')) {
      const size_t close = line.find(']');
      // A header without ']' is skipped and leaves the current section in force.
      if (close == std::string_view::npos) continue;
      if (inSection) break;  // the first section of the name was searched in full
      inSection = EqualsIgnoringCase(TrimBlanks(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection || line.starts_with(';')) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsIgnoringCase(TrimBlanks(line.substr(0, equals)), key)) continue;
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    const std::string_view value = Unquote(TrimBlanks(line.substr(equals + 1)));
    return std::string(CutToCharacters(value, kProfileValueLimit));
  }
  return {};
}

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key) {
  std::string bytes;
  if (ReadFilePrefix(file, kProfileFileLimit, bytes) != FileRead::kRead) return {};
  return ProfileStringFromBytes(bytes, section, key);
}
