// SPDX-License-Identifier: MIT
// The payload as the user types it and as the panels show it: a line of
// tokens separated by single spaces. A token is a hexadecimal pair ("7F"), a
// single character ("A"), or one of the names SP, CR, LF and CS (any letter
// case); CS stands for the frame checksum of the bytes before it, so a whole
// controller frame can be typed with its checksum left to the utility.
//
// Both conversions are total: whatever the line holds, parsing yields some
// bytes, and tokens that mean nothing are dropped without a report. Rendering
// and then parsing gives back the same bytes in either mode; the other way
// round, rendering normalises what was typed ("cr" comes back as "0D").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Parses `line`, given as UTF-16 code units (a QString's utf16() can be passed
// directly). Every U+0020 ends a token, so two spaces in a row make an empty
// token; only the first `capacity` tokens are looked at, and each gives at
// most one byte, so the result never holds more than `capacity` bytes.
//   CS              sum of the bytes so far except the first, & 0x7F
//   SP / CR / LF    0x20 / 0x0D / 0x0A
//   one unit        its low 8 bits (U+AC00 gives 0x00)
//   two units       read as wcstol reads base 16 in the C locale: leading
//                   white space, a sign, digits up to the first non-digit,
//                   none giving 0; the low 8 bits ("-1" gives 0xFF, "1G" 0x01)
//   anything else   no byte (an empty token, three units or more)
std::vector<uint8_t> ParseSendString(std::u16string_view line, size_t capacity);

// What became of each token of a typed line, so that the window can show
// which ones did not mean what they seem to.
enum class TokenReading {
  kRead,          // gave its byte as written
  kReadInPart,    // two units of which wcstol read less than both ("4G" 04, "GG" 00)
  kNoByte,        // an empty token, or three units or more ("HELLO")
  kPastCapacity,  // after the first `capacity` tokens, never looked at
};
struct TokenNote {
  size_t begin = 0;   // in code units of the line
  size_t length = 0;  // 0 for an empty token
  TokenReading reading = TokenReading::kRead;
  bool operator==(const TokenNote&) const = default;
};
struct SendStringReading {
  std::vector<uint8_t> bytes;     // exactly what ParseSendString gives
  std::vector<TokenNote> tokens;  // every token of the line, in order
};
SendStringReading ReadSendString(std::u16string_view line, size_t capacity);

// Renders each byte as two uppercase hexadecimal digits, or, in text mode,
// 0x20 as "SP" and 0x21-0x7E as the character itself; pieces are separated by
// single spaces. No bytes give the empty string.
std::u16string FormatSendString(std::span<const uint8_t> bytes, bool textMode);
