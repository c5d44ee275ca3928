// SPDX-License-Identifier: MIT
// The language files that ship with the program, checked against the key
// table: every key present, nothing else, and every format usable with the
// arguments the program passes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ini_text.h"
#include "lang_keys.h"
#include "lang_texts.h"
#include "profile_reader.h"
#include "shell_test_folder.h"

namespace {

class ShippedLanguageTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    languageFile = std::string(SCHEDUTIL_LANGUAGE_DIR) + "/" + GetParam() + ".ini";
  }
  void TearDown() override { languageFile.clear(); }
};

}  // namespace

TEST(LangKeys, EachKeyIsListedOnce) {
  std::set<std::string_view> seen;
  for (const LangKey& key : AllLangKeys()) EXPECT_TRUE(seen.insert(key.name).second) << key.name;
  for (int day = 1; day <= 7; ++day)
    EXPECT_NE(FindLangKey("IDC_SUBSCH_CHECK_WDAY" + std::to_string(day)), nullptr) << day;
}

TEST_P(ShippedLanguageTest, CarriesEveryKeyInUsableForm) {
  for (const LangKey& key : AllLangKeys()) {
    const std::string name(key.name);
    SCOPED_TRACE(name);
    // The file itself, not an English stand-in.
    EXPECT_FALSE(ReadProfileString(languageFile, kLangSection, name).empty());
    const std::string text = GetLangText(name);
    switch (key.use) {
      case LangKeyUse::kText: EXPECT_EQ(text.find('\n'), std::string::npos); break;
      case LangKeyUse::kMessageBox:
        EXPECT_FALSE(GetLangMessage(name).empty());
        EXPECT_FALSE(GetLangCaption(name).empty());
        break;
      case LangKeyUse::kMessagePart:
        // A file dialog's filter, then its default extension: the filter
        // names that extension's pattern.
        EXPECT_EQ(GetLangCaption(name).front(), '.');
        EXPECT_NE(GetLangMessage(name).find("(*" + GetLangCaption(name) + ")"), std::string::npos);
        break;
      case LangKeyUse::kFormat:
      case LangKeyUse::kBarFormat:
        EXPECT_EQ(CheckLangFormat(text, key.arguments), FormatCheck::kUsable);
        break;
    }
  }
}

TEST_P(ShippedLanguageTest, HoldsNoKeyOutsideTheTable) {
  const std::string text = ShellTestFolder::Read(languageFile);
  ASSERT_FALSE(text.empty());
  std::set<std::string> keys;
  for (const std::string_view raw : SplitLines(text)) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.starts_with(';') || line.starts_with('[')) continue;
    const std::string key(TrimBlanks(line.substr(0, line.find('='))));
    EXPECT_NE(FindLangKey(key), nullptr) << key;
    EXPECT_TRUE(keys.insert(key).second) << key << " twice";
  }
}

// The English file and the built-in stand-ins say the same.
TEST(LangKeys, TheEnglishFileHoldsTheBuiltInTexts) {
  const std::string english = std::string(SCHEDUTIL_LANGUAGE_DIR) + "/English.ini";
  for (const LangKey& key : AllLangKeys()) {
    if (key.english.empty()) continue;
    EXPECT_EQ(ReadProfileString(english, kLangSection, std::string(key.name)), key.english)
        << key.name;
  }
}

TEST_P(ShippedLanguageTest, TheClockButtonShowsTheTime) {
  EXPECT_TRUE(FormatLangText("IDC_BUTTON_TIMESET", {9, 5, 3}).starts_with("[09:05:03]  "));
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLanguageTest, ::testing::Values("Korean", "English"));
