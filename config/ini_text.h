// SPDX-License-Identifier: MIT
// Line and name handling shared by the language-file reader and the settings
// store: both are INI-style text written by hand as often as by a program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lines end at LF, CR LF or a lone CR; the ends are not part of the lines. A
// last line without an end counts; an empty text has no lines.
std::vector<std::string_view> SplitLines(std::string_view text);

// Without leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);
bool IsBlank(char c);

// ASCII letters fold; every other byte must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
// The text with ASCII letters in lower case: equal for any two texts that
// EqualsIgnoringCase matches.
std::string FoldedAscii(std::string_view text);
