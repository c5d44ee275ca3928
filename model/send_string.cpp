// SPDX-License-Identifier: MIT
#include "send_string.h"

#include <algorithm>
#include <utility>

namespace {

constexpr char16_t kSeparator = u' ';

// The frame checksum: the sum of every byte after the first, masked to seven
// bits, as the controller checks it.
constexpr unsigned kChecksumMask = 0x7F;

char16_t FoldAsciiUpper(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// Two-letter names compare without regard to case, but only A-Z fold: the
// line may hold any character, and no other one stands in for a letter.
bool IsName(std::u16string_view token, std::u16string_view upperName) {
  return token.size() == 2 && FoldAsciiUpper(token[0]) == upperName[0] &&
         FoldAsciiUpper(token[1]) == upperName[1];
}

// The white space of the C locale's iswspace (the space itself never reaches
// here: it separates tokens). Fixed rather than asked of the C library, whose
// answer follows the process locale that the toolkit sets from the
// environment; a line must mean the same bytes on every machine.
bool IsLeadingWhiteSpace(char16_t unit) { return unit >= u'\t' && unit <= u'\r'; }

int HexDigitValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// wcstol(token, nullptr, 16) on a token of two units, reduced to its low 8
// bits. Reads nothing beyond the token. `whole` tells whether digits were
// read up to the token's end (white space and a sign count as read).
uint8_t ReadHexPair(std::u16string_view token, bool* whole) {
  size_t at = 0;
  while (at < token.size() && IsLeadingWhiteSpace(token[at])) ++at;
  bool negative = false;
  if (at < token.size() && (token[at] == u'+' || token[at] == u'-')) {
    negative = token[at] == u'-';
    ++at;
  }
  unsigned value = 0;
  bool anyDigit = false;
  for (; at < token.size(); ++at) {
    const int digit = HexDigitValue(token[at]);
    if (digit < 0) break;
    anyDigit = true;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  *whole = anyDigit && at == token.size();
  // A sign with no digits reads as 0, which negation leaves as it is.
  if (negative) value = 0u - value;
  return static_cast<uint8_t>(value);
}

class ByteCollector {
 public:
  explicit ByteCollector(size_t mostBytes) { bytes_.reserve(mostBytes); }

  // Applies the first rule that fits `token`; says how it was read.
  TokenReading Take(std::u16string_view token) {
    if (IsName(token, u"CS"))
      Add(static_cast<uint8_t>(sumAfterFirst_ & kChecksumMask));
    else if (IsName(token, u"SP"))
      Add(0x20);
    else if (IsName(token, u"CR"))
      Add(0x0D);
    else if (IsName(token, u"LF"))
      Add(0x0A);
    else if (token.size() == 1)
      Add(static_cast<uint8_t>(token[0] & 0xFF));
    else if (token.size() == 2) {
      bool whole = false;
      Add(ReadHexPair(token, &whole));
      return whole ? TokenReading::kRead : TokenReading::kReadInPart;
    } else
      return TokenReading::kNoByte;
    return TokenReading::kRead;
  }

  std::vector<uint8_t> Release() { return std::move(bytes_); }

 private:
  void Add(uint8_t byte) {
    if (!bytes_.empty()) sumAfterFirst_ = (sumAfterFirst_ + byte) & 0xFF;
    bytes_.push_back(byte);
  }

  std::vector<uint8_t> bytes_;
  unsigned sumAfterFirst_ = 0;
};

void AppendHex(std::u16string& out, uint8_t byte) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

SendStringReading ReadSendString(std::u16string_view line, size_t capacity) {
  // A line of n units holds at most n + 1 tokens; a caller may pass any
  // capacity, so it alone does not size the reservation.
  ByteCollector collector(std::min(capacity, line.size() + 1));
  SendStringReading reading;
  size_t start = 0;
  for (size_t examined = 0;; ++examined) {
    const size_t found = line.find(kSeparator, start);
    const size_t end = found == std::u16string_view::npos ? line.size() : found;
    const std::u16string_view token = line.substr(start, end - start);
    const TokenReading how =
        examined < capacity ? collector.Take(token) : TokenReading::kPastCapacity;
    reading.tokens.push_back({start, token.size(), how});
    // The last token is the whole rest, possibly empty after a trailing space.
    if (found == std::u16string_view::npos) break;
    start = end + 1;
  }
  reading.bytes = collector.Release();
  return reading;
}

std::vector<uint8_t> ParseSendString(std::u16string_view line, size_t capacity) {
  return ReadSendString(line, capacity).bytes;
}

std::u16string FormatSendString(std::span<const uint8_t> bytes, bool textMode) {
  std::u16string out;
  out.reserve(bytes.size() * 3);
  for (const uint8_t byte : bytes) {
    if (!out.empty()) out += kSeparator;
    if (textMode && byte == 0x20)
      out += u"SP";
    else if (textMode && byte >= 0x21 && byte <= 0x7E)
      out += static_cast<char16_t>(byte);
    else
      AppendHex(out, byte);
  }
  return out;
}
