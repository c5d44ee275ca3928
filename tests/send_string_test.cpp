// SPDX-License-Identifier: MIT
#include "send_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schedule_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The line in printable ASCII, everything else as \uXXXX, for traces.
std::string Describe(std::u16string_view line) {
  std::string out = "\"";
  for (const char16_t unit : line) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      out += escaped;
    }
  }
  return out + "\"";
}

std::u16string Repeated(std::u16string_view token, int count) {
  std::u16string line;
  for (int i = 0; i < count; ++i) {
    if (i) line += u' ';
    line += token;
  }
  return line;
}

bool IsNameInAnyCase(std::u16string_view token) {
  std::u16string upper(token);
  for (char16_t& unit : upper) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return upper == u"CS" || upper == u"SP" || upper == u"CR" || upper == u"LF";
}

TEST(SendStringTest, ParsesEachTokenByTheFirstRuleThatFits) {
  struct Case {
    std::u16string line;
    size_t capacity;
    Bytes expected;
  };
  const Case cases[] = {
      // Splitting: every single space ends a token, and only a space does.
      {u"", 50, {}},
      {u" ", 50, {}},
      {u"01  02", 50, {0x01, 0x02}},
      {u" 01 ", 50, {0x01}},
      {u"01\t02", 50, {}},  // one token of five units
      // The checksum: the bytes after the first, summed and masked.
      {u"CS", 50, {0x00}},
      {u"41 CS", 50, {0x41, 0x00}},
      {u"01 02 03 CS", 50, {0x01, 0x02, 0x03, 0x05}},
      {u"01 CS CS", 50, {0x01, 0x00, 0x00}},
      {u"01 02 CS CS", 50, {0x01, 0x02, 0x02, 0x04}},  // a checksum counts toward the next
      {u"80 FF FF cs", 50, {0x80, 0xFF, 0xFF, 0x7E}},
      {u"01 abc 02 Cs", 50, {0x01, 0x02, 0x02}},  // dropped tokens add nothing
      {u"F1 59 01 22 01 CS F2", 50, {0xF1, 0x59, 0x01, 0x22, 0x01, 0x7D, 0xF2}},
      // Names, in any case of A-Z and only of those.
      {u"sp Cr lF", 50, {0x20, 0x0D, 0x0A}},
      {u"SP CR LF", 50, {0x20, 0x0D, 0x0A}},
      {u"\u017Fp", 50, {0x00}},     // long s does not fold to S: a hex pair without digits
      {u"CRx 01 SPa", 50, {0x01}},  // a name is the whole token, not its start
      // One unit: its low 8 bits.
      {u"a", 50, {0x61}},
      {u"7", 50, {0x37}},
      {u"\t", 50, {0x09}},
      {u"-", 50, {0x2D}},
      {u"\u00FF", 50, {0xFF}},
      {u"\u0141", 50, {0x41}},
      {u"\uAC00", 50, {0x00}},
      // Two units: hexadecimal as wcstol reads it.
      {u"07", 50, {0x07}},
      {u"ab", 50, {0xAB}},
      {u"7f", 50, {0x7F}},
      {u"FF", 50, {0xFF}},
      {u"-1", 50, {0xFF}},
      {u"-a", 50, {0xF6}},
      {u"+a", 50, {0x0A}},
      {u"1G", 50, {0x01}},
      {u"G1", 50, {0x00}},
      {u"0x", 50, {0x00}},
      {u"+-", 50, {0x00}},
      {u"--", 50, {0x00}},
      {u"\t5", 50, {0x05}},
      {u"\r5", 50, {0x05}},
      {u"5\t", 50, {0x05}},
      {u"\t\t", 50, {0x00}},
      {u"\u30005", 50, {0x00}},  // not white space in the C locale
      {u"\u00A05", 50, {0x00}},
      {u"\U0001F600", 50, {0x00}},  // a surrogate pair is two units
      // Three units or more: nothing.
      {u"abc", 50, {}},
      {u"\t-1", 50, {}},
      {u"0x1F", 50, {}},
      // Capacity: tokens are counted whether or not they give a byte.
      {Repeated(u"00", 60), kPayloadCapacity, Bytes(50, 0x00)},
      {Repeated(u"abc", 10) + u" " + Repeated(u"00", 50), kPayloadCapacity, Bytes(40, 0x00)},
      {u"01 02 03", 2, {0x01, 0x02}},
      {u"01  02", 2, {0x01}},
      {u"01 02 CS", 2, {0x01, 0x02}},
      {u"01 02", 0, {}},
      {u"", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.line) + " capacity " + std::to_string(c.capacity));
    EXPECT_EQ(ParseSendString(c.line, c.capacity), c.expected);
  }
}

TEST(SendStringTest, TwoUnitTokensReadAsWcstolReadsThem) {
  // The C library in the C locale is the reference; names are left out, since
  // they take precedence over hexadecimal.
  std::setlocale(LC_ALL, "C");
  std::vector<char16_t> units;
  for (char16_t unit = 0; unit < 0x80; ++unit) {
    if (unit != u' ') units.push_back(unit);
  }
  for (const char16_t unit :
       {u'\u0080', u'\u0085', u'\u00A0', u'\u0660', u'\u1680', u'\u2003', u'\u3000', u'\uAC00',
        char16_t{0xD83D}, char16_t{0xDE00}, u'\uFF10', u'\uFF21', u'\uFFFF'}) {
    units.push_back(unit);
  }
  for (const char16_t first : units) {
    for (const char16_t second : units) {
      const std::u16string token{first, second};
      if (IsNameInAnyCase(token)) continue;
      const wchar_t wide[] = {static_cast<wchar_t>(first), static_cast<wchar_t>(second), L'\0'};
      const auto expected = static_cast<uint8_t>(std::wcstol(wide, nullptr, 16));
      ASSERT_EQ(ParseSendString(token, 1), Bytes{expected}) << Describe(token);
    }
  }
}

TEST(SendStringTest, RendersHexadecimalPairsOrText) {
  struct Case {
    Bytes bytes;
    bool textMode;
    std::u16string expected;
  };
  const Case cases[] = {
      {{0x41, 0x20, 0x0D, 0x7F}, true, u"A SP 0D 7F"},
      {{0x41, 0x20, 0x0D, 0x7F}, false, u"41 20 0D 7F"},
      {{}, true, u""},
      {{}, false, u""},
      {{0x0A}, false, u"0A"},
      {{0x61}, true, u"a"},
      {{0x61}, false, u"61"},
      {{0x20}, false, u"20"},
      {{0x1F, 0x21, 0x7E, 0x80, 0xFF, 0x00}, true, u"1F ! ~ 80 FF 00"},
      {{0xAB, 0xCD}, false, u"AB CD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.expected) + (c.textMode ? " text" : " hex"));
    EXPECT_EQ(FormatSendString(c.bytes, c.textMode), c.expected);
  }
}

TEST(SendStringTest, ParsingARenderedLineGivesBackTheBytes) {
  Bytes all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);

  std::vector<std::pair<Bytes, size_t>> samples = {
      {{}, kPayloadCapacity},
      {{0x20}, kPayloadCapacity},
      {{0x43, 0x53, 0x53, 0x50, 0x2D, 0x31}, kPayloadCapacity},  // C S S P - 1
      {all, all.size()},
  };
  for (size_t start = 0; start < all.size(); start += kPayloadCapacity) {
    const size_t end = std::min(all.size(), start + kPayloadCapacity);
    samples.emplace_back(Bytes(all.begin() + start, all.begin() + end), kPayloadCapacity);
  }
  for (const auto& [bytes, capacity] : samples) {
    for (const bool textMode : {false, true}) {
      const std::u16string line = FormatSendString(bytes, textMode);
      SCOPED_TRACE(Describe(line));
      EXPECT_EQ(ParseSendString(line, capacity), bytes);
    }
  }
}

}  // namespace

// Each token's fate, as the window marks it: read as written, read only in
// part, giving no byte, or past the capacity.
TEST(SendStringTest, SaysHowEachTokenWasRead) {
  using R = TokenReading;
  struct Case {
    std::u16string line;
    size_t capacity;
    Bytes bytes;
    std::vector<TokenNote> tokens;
  };
  const Case cases[] = {
      {u"41 4G", 50, {0x41, 0x04}, {{0, 2, R::kRead}, {3, 2, R::kReadInPart}}},
      {u"GG -1 +A ABC",
       50,
       {0x00, 0xFF, 0x0A},
       {{0, 2, R::kReadInPart}, {3, 2, R::kRead}, {6, 2, R::kRead}, {9, 3, R::kNoByte}}},
      {u"HELLO", 50, {}, {{0, 5, R::kNoByte}}},
      {u"H E  L",
       50,
       {'H', 'E', 'L'},
       {{0, 1, R::kRead}, {2, 1, R::kRead}, {4, 0, R::kNoByte}, {5, 1, R::kRead}}},
      {u"cr CS", 50, {0x0D, 0x00}, {{0, 2, R::kRead}, {3, 2, R::kRead}}},
      {u"1 2 3", 2, {'1', '2'}, {{0, 1, R::kRead}, {2, 1, R::kRead}, {4, 1, R::kPastCapacity}}},
      {u"A ", 50, {'A'}, {{0, 1, R::kRead}, {2, 0, R::kNoByte}}},
      {u"", 50, {}, {{0, 0, R::kNoByte}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.line));
    const SendStringReading reading = ReadSendString(c.line, c.capacity);
    EXPECT_EQ(reading.bytes, c.bytes);
    EXPECT_EQ(reading.bytes, ParseSendString(c.line, c.capacity));
    EXPECT_EQ(reading.tokens, c.tokens);
  }
  // 55 bytes typed keep 50; the five after are marked.
  const SendStringReading long_ = ReadSendString(Repeated(u"7F", 55), kPayloadCapacity);
  EXPECT_EQ(long_.bytes.size(), kPayloadCapacity);
  ASSERT_EQ(long_.tokens.size(), size_t{55});
  for (size_t i = 0; i < 55; ++i)
    EXPECT_EQ(long_.tokens[i].reading, i < kPayloadCapacity ? R::kRead : R::kPastCapacity) << i;
}
