// SPDX-License-Identifier: MIT
// UTF-8 and UTF-16 helpers for outside text (language files, file names, the
// settings store). What leaves the converting functions is always valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Valid sequences as they are; each maximal invalid subpart (the Unicode
// recommendation) becomes one U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// UTF-16LE bytes without their byte-order mark. Surrogate pairs are joined;
// an unpaired surrogate and an odd last byte become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

void AppendUtf8(std::string& out, char32_t codePoint);

// The functions below expect valid UTF-8 (pass outside text through
// SanitizeUtf8 first).
size_t CountCharacters(std::string_view utf8);
// The first `limit` characters; a sequence is never split.
std::string_view CutToCharacters(std::string_view utf8, size_t limit);
// UTF-16 code units of the text: 2 for a character above U+FFFF, else 1.
size_t Utf16Length(std::string_view utf8);
