// SPDX-License-Identifier: MIT
#include "lang_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8.h"

namespace {

// Tables of format texts run through CheckLangFormat, which judges a text against the types of its
// arguments, and FormatCheckedText, which builds what the user sees. A usable text is formatted
// much as printf would; an unusable one is shown as written, with its arguments in parentheses
// behind it. Further tables pin the clamp on widths, the cut on long results and the replacement
// of broken characters.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// Width and precision count characters, not bytes: 가 is three bytes in UTF-8, so %3s by bytes
// would add no blank, while two are expected. Surplus arguments do not make a text unusable.
TEST(LangFormat, FormatsCheckedTexts) {
  const struct {
    std::string text;
    std::vector<LangArg> args;
    std::string shown;
  } cases[] = {
      {"[%02d:%02d:%02d]  시간 동기화", {13, 5, 8}, "[13:05:08]  시간 동기화"},
      {"%s  V%d.%d.%d.%d", {"ABC", 1, 2, 14, 5}, "ABC  V1.2.14.5"},
      {"%s  V%d.%d.%2d%2d", {"ABC", 1, 2, 14, 5}, "ABC  V1.2.14 5"},
      {"%-5d|%5d|%05d", {42, 42, -42}, "42   |   42|-0042"},
      {"%+d % d %+i", {7, 7, -7}, "+7  7 -7"},
      {"%x %X %#x %o %#o", {255, 255, 255, 8, 8}, "ff FF 0xff 10 010"},
      {"%u", {-1}, "4294967295"},
      {"%.3d|%.0d|", {7, 0}, "007||"},
      {"%hd %ld %lld %hhd", {1, 2, 3, 4}, "1 2 3 4"},
      {"%c%c", {65, 0xAC00}, "A가"},
      {"[%3s][%-3s]", {"가", "나"}, "[  가][나  ]"},
      {"%.1s|%.0s|", {"가나", "x"}, "가||"},
      {"100%% %d", {1}, "100% 1"},
      {"no conversion, arguments unused", {1, 2}, "no conversion, arguments unused"},
      {"", {1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckLangFormat(c.text, TypesOf(c.args)), FormatCheck::kUsable);
    EXPECT_EQ(FormatCheckedText(c.text, c.args), c.shown);
  }
}

// One bad conversion keeps the whole text from being formatted: %d%hn with 1 and 2 stays %d%hn (1,
// 2), although its %d would fit. An empty argument list adds no parentheses, and an invalid byte
// becomes U+FFFD even in a text that is only shown.
TEST(LangFormat, HostileTextsAreShownNotFormatted) {
  const struct {
    std::string text;
    std::vector<LangArg> args;
    FormatCheck check;
    std::string shown;
  } cases[] = {
      {"%n", {1}, FormatCheck::kForbiddenConversion, "%n (1)"},
      {"%d%hn", {1, 2}, FormatCheck::kForbiddenConversion, "%d%hn (1, 2)"},
      {"%s", {5}, FormatCheck::kWrongArgumentType, "%s (5)"},
      {"%d", {"text"}, FormatCheck::kWrongArgumentType, "%d (text)"},
      {"%d:%d:%d:%d", {1, 2, 3}, FormatCheck::kTooFewArguments, "%d:%d:%d:%d (1, 2, 3)"},
      {"%d", {}, FormatCheck::kTooFewArguments, "%d"},
      {"%*d", {5, 1}, FormatCheck::kForbiddenConversion, "%*d (5, 1)"},
      {"%.*d", {5, 1}, FormatCheck::kForbiddenConversion, "%.*d (5, 1)"},
      {"%1$d", {1}, FormatCheck::kForbiddenConversion, "%1$d (1)"},
      {"%0$d", {1}, FormatCheck::kForbiddenConversion, "%0$d (1)"},
      {"100%", {1}, FormatCheck::kMalformed, "100% (1)"},
      {"%5", {1}, FormatCheck::kMalformed, "%5 (1)"},
      {"%f %p %q", {1, 2, 3}, FormatCheck::kMalformed, "%f %p %q (1, 2, 3)"},
      {"%llld", {1}, FormatCheck::kMalformed, "%llld (1)"},
      {"%-%", {1}, FormatCheck::kMalformed, "%-% (1)"},
      {"bad\xFF %s", {5}, FormatCheck::kWrongArgumentType, "bad\xEF\xBF\xBD %s (5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckLangFormat(c.text, TypesOf(c.args)), c.check);
    EXPECT_EQ(FormatCheckedText(c.text, c.args), c.shown);
  }
}

// Both numbers stop at 100, so %999999999d of 1 gives 99 blanks and the digit. The 20-digit width
// exceeds 64 bits, so reading it must not wrap round to a small number.
TEST(LangFormat, WidthAndPrecisionAreClamped) {
  const struct {
    std::string text;
    std::vector<LangArg> args;
    std::string shown;
  } cases[] = {
      {"%999999999d", {1}, std::string(99, ' ') + "1"},
      {"%99999999999999999999d", {1}, std::string(99, ' ') + "1"},
      {"%.999999999d", {1}, std::string(99, '0') + "1"},
      {"%-999999999s|", {"x"}, "x" + std::string(99, ' ') + "|"},
      {"%0999999999.999999999x", {255}, std::string(98, '0') + "ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatCheckedText(c.text, c.args), c.shown);
  }
}

// The second text would come to 8190 + 5 = 8195 characters, so its cut falls inside the output of
// %5d.
TEST(LangFormat, ResultsAreCutAt8191Characters) {
  const struct {
    const char* name;
    std::string text;
    std::vector<LangArg> args;
  } cases[] = {
      {"long literal text", Repeat("가", 9000), {}},
      {"a conversion past the limit", Repeat("x", 8190) + "%5d", {1}},
      {"unusable long text with arguments", Repeat("나", 8190) + "%n", {12345}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = FormatCheckedText(c.text, c.args);
    // A cut made by bytes could split a three-byte 가 and leave invalid UTF-8.
    EXPECT_TRUE(IsValidUtf8(shown));
    EXPECT_EQ(CountCharacters(shown), kFormatResultLimit);
  }
}

// \xC3 opens a two-byte sequence that never completes, and 0x110000 is one past the last Unicode
// code point. Each shows as a single U+FFFD, as do the code points 0 and -5.
TEST(LangFormat, ArgumentsAreCleanedBeforeTheyAreShown) {
  EXPECT_EQ(FormatCheckedText("[%s]", {"ok\xC3"}), "[ok\xEF\xBF\xBD]");
  EXPECT_EQ(FormatCheckedText("[%c%c%c]", {0, -5, 0x110000}),
            "[\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD]");
}
