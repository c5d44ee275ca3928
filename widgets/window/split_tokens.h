// SPDX-License-Identifier: MIT
// Splitting a resource string such as "face|file" into its pieces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pieces of `text` between occurrences of `separator`, each with leading
// and trailing white space removed. Empty pieces are kept, so n separators
// always give n + 1 pieces and a text without one gives the whole text.
std::vector<std::string> SplitTokens(std::string_view text, char separator);
