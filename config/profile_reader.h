// SPDX-License-Identifier: MIT
// The private-profile reader that the language files were written for, as far
// as the language texts use it: one value of one section.
//
// - Sections "[name]" and keys are matched ignoring ASCII case. Only the first
//   section of a name is searched; in it the first line of the key wins.
// - Lines whose first non-blank character is ';' are comments. Lines end at
//   LF, CR LF or CR.
// - The value is the rest of the line after the first '=', with spaces and
//   tabs trimmed, then one pair of enclosing matching quotes (' or ") taken
//   off, then cut to kProfileValueLimit characters.
// - Encoding: FF FE at the start means UTF-16LE; EF BB BF means UTF-8 with
//   that mark; anything else is taken as UTF-8. Broken sequences come out as
//   U+FFFD, so every result is valid UTF-8.
// - Nothing is cached: each call reads the file again, at most
//   kProfileFileLimit bytes of it. A caller that wants many values of one
//   file at once reads it once into a ProfileSection; single lookups go
//   through the same table, so the two always agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

inline constexpr size_t kProfileValueLimit = 8191;     // characters
inline constexpr size_t kProfileFileLimit = 4u << 20;  // bytes

// The values of one section of one file, by the rules above.
class ProfileSection {
 public:
  // The key's value, or the empty text when the section lacks the key (or
  // the file had no such section, or could not be read).
  const std::string& Value(std::string_view key) const;

 private:
  friend ProfileSection ProfileSectionFromBytes(std::string_view fileBytes,
                                                std::string_view section);
  // Only the first line of a key counts; later ones are ignored.
  void AddFirst(std::string_view key, std::string_view value);

  std::unordered_map<std::string, std::string> values_;  // by key, ASCII letters folded
};

ProfileSection ProfileSectionFromBytes(std::string_view fileBytes, std::string_view section);
// An empty section when the file cannot be read.
ProfileSection ReadProfileSection(const std::string& file, const std::string& section);

// The value, or the empty text when the file, the section or the key is
// missing (or the file cannot be read).
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key);

// The value read as an integer the way the private-profile integer read
// does: `defaultValue` when the file, the section or the key is missing or
// the value is empty; otherwise leading blanks, an optional sign and the
// decimal digits that follow, 0 when there are none (beyond the int range
// the value is clamped).
int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                   int defaultValue);
int ProfileIntFromValue(std::string_view value, int defaultValue);

// The same rules on a file's bytes already in memory.
std::string ProfileStringFromBytes(std::string_view fileBytes, std::string_view section,
                                   std::string_view key);

// A file's bytes as UTF-8 text, by the encoding rules above.
std::string DecodeProfileText(std::string_view fileBytes);
