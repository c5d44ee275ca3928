// SPDX-License-Identifier: MIT
#include "split_tokens.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view Trimmed(std::string_view piece) {
  const size_t first = piece.find_first_not_of(kWhiteSpace);
  // A blank piece must stop here: substr throws when its start is npos.
  if (first == std::string_view::npos) return {};
  const size_t last = piece.find_last_not_of(kWhiteSpace);
  return piece.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> SplitTokens(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // For the last piece end is npos; the huge count is cut at the text's end. With "a|", start
    // reaches 2, the text's size, and substr yields the final empty piece.
    pieces.emplace_back(Trimmed(text.substr(start, end - start)));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}
