// SPDX-License-Identifier: MIT
// The text of the machine-wide settings store, which stands in for the
// registry. Only this program reads it; install scripts write it by hand.
//
// Format: "[SOFTWARE\Maker\Program]" opens the section of a key path (matched ignoring case and one
// trailing backslash), then "Name=value" lines. A value is the rest of the line, blanks trimmed;
// one between double quotes may hold the escapes \\ \" \n \r. Lines starting with ';' or '#' are
// comments.
//
// A key exists when its section does, or when a section lies below it (as a
// registry key exists above its sub-keys). "Name=" is a value with no data
// (the registry's size 0); "Name=""" is the empty string with its NUL.
// Lines are kept as read, so a rewrite changes only the value's own line and
// keeps comments and other keys as their authors wrote them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StoredValue {
  std::string text;
  bool hasData = true;  // false for "Name=" with nothing after it
};

class SettingsDocument {
 public:
  explicit SettingsDocument(std::string_view text);

  bool HasKey(std::string_view keyPath) const;
  // The first line of the name in any section of the key.
  std::optional<StoredValue> FindValue(std::string_view keyPath, std::string_view name) const;
  // Replaces the value's first line, or adds the line at the end of the
  // key's first section (adding the section for a key that exists only above
  // others). False, with nothing changed, when the key does not exist or the
  // name cannot be stored (IsStorableValueName).
  bool SetValue(std::string_view keyPath, std::string_view name, std::string_view text);

  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

// Key paths: one trailing backslash is not part of the name.
std::string_view WithoutTrailingBackslash(std::string_view keyPath);
// `child` below `parent`; the root is the empty path.
std::string JoinKeyPath(std::string_view parent, std::string_view child);

// Not empty, no '=', no line break, no blank at either end, and not starting
// with a character that would make the line a section or a comment.
bool IsStorableValueName(std::string_view name);

// The value as it is written after "Name=", and back. Decode(Encode(t)) == t
// for every t without a NUL.
std::string EncodeStoredValue(std::string_view text);
StoredValue DecodeStoredValue(std::string_view written);
