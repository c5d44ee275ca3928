// SPDX-License-Identifier: MIT
#include "lang_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lang_keys.h"
#include "language_files.h"
#include "language_setting.h"
#include "shell_test_folder.h"

namespace {

// A language file in a scratch folder, made current for the test. Every test
// runs twice: with each lookup reading the file, and inside one pass, which
// must give the same texts. Each UseLanguage writes a file of a new name, as
// a pass reads a file once but a changed languageFile anew.
class LangTextsTest : public ::testing::TestWithParam<bool> {
 protected:
  // The pass opens before a test has named its file, which works because the file is read at the
  // first lookup and not when the pass begins.
  void SetUp() override {
    if (GetParam()) pass.emplace();
  }
  // languageFile is a global, so it is emptied here to let the next test start with no language
  // chosen.
  void TearDown() override {
    pass.reset();
    languageFile.clear();
  }
  // Rewriting one file would go unnoticed inside a pass, which would keep answering from its copy.
  // The counter gives Test1.ini, Test2.ini and so on, and the body goes under the [STRING] section
  // the lookups read.
  void UseLanguage(const std::string& body) {
    const std::string name = "language/utility/Test" + std::to_string(++files) + ".ini";
    languageFile = folder.Write(name, "[STRING]\n" + body);
  }

  ShellTestFolder folder;
  // Empty in the ReadEachTime run, so that lookups there have no pass around them.
  std::optional<LangTextPass> pass;
  int files = 0;
};

// Bool() supplies false and true, and the lambda turns them into readable suffixes for the test
// names.
INSTANTIATE_TEST_SUITE_P(ReadEachTimeAndInAPass, LangTextsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InAPass" : "ReadEachTime"; });

// Takes its argument by value, so the caller's list keeps its order. Used where a test is about
// which names are found and not about their sequence.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The doubled backslashes are C++ escapes: the file holds a backslash and an n. Just \n and \r are
// converted; \t and a double backslash come through unchanged.
TEST_P(LangTextsTest, EscapesBecomeLineFeedsThenCarriageReturns) {
  UseLanguage(
      "IDS_A=one\\ntwo\n"
      "IDS_B=one\\r\\ntwo\n"
      "IDS_C=no escape \\t \\\\ here\n");
  EXPECT_EQ(GetLangText("IDS_A"), "one\ntwo");
  EXPECT_EQ(GetLangText("IDS_B"), "one\r\ntwo");
  EXPECT_EQ(GetLangText("IDS_C"), "no escape \\t \\\\ here");
}

TEST_P(LangTextsTest, MissingTextsAreEmpty) {
  UseLanguage("IDS_A=there\n");
  EXPECT_EQ(GetLangText("IDS_MISSING"), "");
  // This file was never written, so the lookup covers a path that leads nowhere. Inside a pass it
  // also shows that the copy of the earlier file does not answer for the new path.
  languageFile = folder / "language/utility/Removed.ini";
  EXPECT_EQ(GetLangText("IDS_A"), "");
  languageFile.clear();  // no language chosen yet
  EXPECT_EQ(GetLangText("IDS_A"), "");
  EXPECT_EQ(GetLangMessage("IDS_A"), "");
  // An empty text stays empty even with arguments: the three numbers are not appended in
  // parentheses, as they would be behind an unusable text.
  EXPECT_EQ(FormatLangText("IDC_BUTTON_TIMESET", {1, 2, 3}), "");
}

// The program's own keys stand in with their English text wherever the
// original keys would show nothing: a key that is missing or empty, a file
// that is gone, no language yet. A text the file gives wins.
TEST_P(LangTextsTest, TheProgramsOwnKeysFallBackToTheirEnglishText) {
  const std::string box = "Import stopped: the connection to the controller ended.";
  UseLanguage("IDS_MSG_IMPORT_NOTHING=\nIDC_BUTTON_SAVE=\nIDS_CHANGE_TIME=Zeit\n");
  // Only the start is compared, because the whole text also carries a line feed and the caption
  // checked next.
  EXPECT_TRUE(GetLangText("IDS_MSG_IMPORT_DISCONNECTED").starts_with(box));
  EXPECT_EQ(GetLangCaption("IDS_MSG_IMPORT_DISCONNECTED"), "Import all settings");
  EXPECT_EQ(GetLangText("IDS_MSG_IMPORT_NOTHING"),
            "The controller already holds these settings. Nothing was written.");
  EXPECT_EQ(GetLangText("IDS_CHANGE_TIME"), "Zeit");
  EXPECT_EQ(FormatLangText("IDS_MSG_IMPORT_LINE", {7, std::string("wrong checksum")}),
            "Line 7: wrong checksum");
  EXPECT_EQ(GetLangText("IDC_BUTTON_SAVE"), "");  // an original key has no stand-in
  languageFile.clear();
  EXPECT_EQ(GetLangText("IDS_CHANGE_TIME"), "time");
}

// The split needs a line feed with something before it: one at the very start leaves the text
// whole and the caption empty. A carriage return before the split stays in the message, since the
// line feed alone is removed.
TEST_P(LangTextsTest, MessageBoxTextsSplitAtTheLastLineFeed) {
  const struct {
    const char* value;
    std::string message, caption;
  } cases[] = {
      {"Message\\nCaption", "Message", "Caption"},
      {"One\\nTwo\\nCaption", "One\nTwo", "Caption"},
      {"Whole text", "Whole text", ""},
      {"\\nOnly the first", "\nOnly the first", ""},
      {"Message\\n", "Message", ""},
      {"Message\\r\\nCaption", "Message\r", "Caption"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each row gets a file of its own, so the run inside a pass reads the new value too.
    UseLanguage(std::string("IDS_BOX=") + c.value + "\n");
    EXPECT_EQ(GetLangMessage("IDS_BOX"), c.message);
    EXPECT_EQ(GetLangCaption("IDS_BOX"), c.caption);
  }
}

TEST_P(LangTextsTest, FormatTextsTakeTheTableArguments) {
  UseLanguage(
      "IDC_BUTTON_TIMESET=[%02d:%02d:%02d]  시간 동기화\n"
      "IDC_FIRMWARE_STATIC_INFO2=%s  V%d.%d.%d.%d\n"
      "IDS_MSG_CONNECT=Reading %d%%\n");
  // The arguments must agree with those the key table lists for the key: three numbers here, a
  // string and four numbers for the next.
  EXPECT_EQ(FormatLangText("IDC_BUTTON_TIMESET", {13, 56, 58}), "[13:56:58]  시간 동기화");
  EXPECT_EQ(FormatLangText("IDC_FIRMWARE_STATIC_INFO2", {"ABC", 1, 2, 14, 5}), "ABC  V1.2.14.5");
  // A caller that passes other arguments than the key takes sees the text
  // as written.
  EXPECT_EQ(FormatLangText("IDC_BUTTON_TIMESET", {13, 56}),
            "[%02d:%02d:%02d]  시간 동기화 (13, 56)");
  // Keys that are no formats in the table take what is supplied.
  EXPECT_EQ(FormatLangText("IDS_MSG_CONNECT", {50}), "Reading 50%");
}

// A pass reads the file at its first lookup and answers the rest of the pass
// from that copy; nothing outlives the outermost pass.
TEST(LangTextPass, ReadsTheFileOncePerPassAndKeepsNothingAfterIt) {
  ShellTestFolder folder;
  const std::string file = folder.Write("Test.ini", "[STRING]\nIDS_A=before\nIDS_BOX=one\\ntwo\n");
  const std::string other = folder.Write("Other.ini", "[STRING]\nIDS_A=other\n");
  languageFile = file;
  {
    LangTextPass pass;
    EXPECT_EQ(GetLangText("IDS_A"), "before");
    // Same path, new content: the lookups that follow tell a kept copy from a fresh read.
    folder.Write("Test.ini", "[STRING]\nIDS_A=after\nIDS_BOX=three\\nfour\n");
    EXPECT_EQ(GetLangText("IDS_A"), "before");
    EXPECT_EQ(GetLangMessage("IDS_BOX"), "one");
    EXPECT_EQ(GetLangCaption("IDS_BOX"), "two");
    EXPECT_EQ(FormatLangText("IDS_BOX", {}), "one\ntwo");
    {
      // Ending the inner pass must not drop the copy, because the outer pass is still open. If it
      // did, the lookup after this block would give "after".
      LangTextPass nested;
      EXPECT_EQ(GetLangText("IDS_A"), "before");
    }
    EXPECT_EQ(GetLangText("IDS_A"), "before");  // the outer pass still holds its copy

    languageFile = other;  // another file during the pass is read anew
    EXPECT_EQ(GetLangText("IDS_A"), "other");
    // Going back to the first file reads it again, since the copy was replaced when the other file
    // was looked up. Hence "after" and not "before".
    languageFile = file;
    EXPECT_EQ(GetLangText("IDS_A"), "after");
    // The copy taken a moment ago holds again, so this change shows only once the pass has ended.
    folder.Write("Test.ini", "[STRING]\nIDS_A=later\n");
    EXPECT_EQ(GetLangText("IDS_A"), "after");
  }
  EXPECT_EQ(GetLangText("IDS_A"), "later");
  folder.Write("Test.ini", "[STRING]\nIDS_A=outside\n");
  EXPECT_EQ(GetLangText("IDS_A"), "outside");  // outside a pass every lookup reads
  languageFile.clear();
}

// A name is refused if it is empty, starts with a dot, holds a slash or a NUL, or is not valid
// UTF-8. A dot further in is allowed, as in Korean.old. The NUL row passes its length of 7 because
// a plain literal would end at "Kor".
TEST(LanguageNames, OnlySafeNamesBecomePaths) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"Korean", true},
      {"Korean.old", true},
      {"한국어", true},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"../Korean", false},
      {"sub/Korean", false},
      {"/etc/passwd", false},
      {std::string("Kor\0ean", 7), false},
      {"bad\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeLanguageName(c.name), c.safe);
  }
  // With no language folder in either place the path beside the program is given, so this expects
  // a machine that has none under /opt/share/schedutil.
  EXPECT_EQ(LanguageFolder("/opt/schedutil"), "/opt/schedutil/language/utility/");
  EXPECT_EQ(LanguageFilePath("/opt/schedutil", "Korean"),
            "/opt/schedutil/language/utility/Korean.ini");
}

// The extension is matched in lower case only, which drops Upper.INI. The names left from .ini and
// ..ini would be empty and a single dot, and .hidden starts with one, so none of them is listed.
TEST(LanguageNames, ListsTheIniFilesByNameUpToTheLastDot) {
  ShellTestFolder folder;
  for (const char* file : {"English.ini", "Korean.ini", "Korean.old.ini", "Upper.INI", "notes.txt",
                           ".hidden.ini", ".ini", "..ini", "ini"})
    folder.Write(std::string("utility/") + file, "[STRING]\n");
  // A folder whose name ends in .ini must not be offered as a language.
  std::filesystem::create_directories(folder.Path() / "utility" / "Folder.ini");
  EXPECT_EQ(Sorted(ListLanguageNames(folder / "utility")),
            (std::vector<std::string>{"English", "Korean", "Korean.old"}));
  EXPECT_TRUE(ListLanguageNames(folder / "missing").empty());
}

// The result is the spelling from the list, not the remembered one, because it goes on to name a
// file. The row with ".." shows that an unacceptable name is refused even when the list contains
// it.
TEST(LanguageNames, TheRememberedNameIsFoundIgnoringCaseInListingOrder) {
  const struct {
    const char* name;
    std::vector<std::string> listed;
    std::string remembered;
    std::optional<std::string> found;
  } cases[] = {
      {"exact", {"English", "Korean"}, "Korean", "Korean"},
      {"listed after another, still chosen", {"Korean", "English"}, "Korean", "Korean"},
      {"other case gives the listed spelling", {"English", "Korean"}, "korean", "Korean"},
      {"two spellings: the first listed", {"korean", "Korean"}, "KOREAN", "korean"},
      {"not listed", {"English", "Korean"}, "Klingon", std::nullopt},
      {"unsafe name matches nothing", {"English", ".."}, "..", std::nullopt},
      {"nothing listed", {}, "Korean", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindRememberedLanguage(c.listed, c.remembered), c.found);
  }
}

// A program folder with three languages and a settings store of its own. Each file's IDS_NAME
// holds the file's own name, so a lookup reveals which file is in use.
class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"English.ini", "Korean.ini", "Korean.old.ini"})
      folder.Write(std::string("program/language/utility/") + file,
                   "[STRING]\nIDS_NAME=" + std::string(file) + "\n");
  }
  void TearDown() override { languageFile.clear(); }
  // Writes the store with just this line in the program's section, so each call replaces what was
  // remembered before.
  void Remember(const std::string& line) {
    store.Write("[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\n" + line + "\n");
  }
  std::string Program() const { return folder / "program"; }

  ShellTestFolder folder;
  // Declared after folder because it is built from it; members are constructed in order of
  // declaration.
  ScopedSettingsStore store{folder};
};

// Scanning only proposes a name; SelectLanguageFile then sets languageFile and stores the listed
// spelling, so "korean" in the settings becomes "Korean".
TEST_F(LanguageChoiceTest, RememberedNameInOtherCaseSelectsAndIsRewritten) {
  Remember("Language=korean");
  const LanguageScan scan = ScanLanguageFolder(Program());
  EXPECT_EQ(Sorted(scan.names), (std::vector<std::string>{"English", "Korean", "Korean.old"}));
  // Stops the test if nothing was selected, since the next line dereferences the optional.
  ASSERT_EQ(scan.selected, "Korean");
  SelectLanguageFile(Program(), *scan.selected);
  EXPECT_EQ(languageFile, Program() + "/language/utility/Korean.ini");
  EXPECT_EQ(GetLangText("IDS_NAME"), "Korean.ini");
  EXPECT_EQ(ReadLanguageSetting(), "Korean");  // with the capital K now
}

// The comment line leaves the section in place but without a Language entry, which is the case
// that falls back to Korean.
TEST_F(LanguageChoiceTest, NothingRememberedSelectsKorean) {
  Remember("; no language yet");
  EXPECT_EQ(ScanLanguageFolder(Program()).selected, "Korean");
}

// Unlike an absent setting, a remembered name that cannot be used does not fall back to Korean.
// The scan itself leaves languageFile alone.
TEST_F(LanguageChoiceTest, AnUnlistedOrUnsafeRememberedNameSelectsNothing) {
  for (const char* remembered : {"Klingon", "../../language/utility/Korean", ".", "/etc/passwd"}) {
    SCOPED_TRACE(remembered);
    Remember(std::string("Language=") + remembered);
    EXPECT_EQ(ScanLanguageFolder(Program()).selected, std::nullopt);
    EXPECT_EQ(languageFile, "");
  }
}

// The first call puts Korean in place of English. The refused name then empties languageFile but
// is not stored, so the setting still reads Korean.
TEST_F(LanguageChoiceTest, SelectingAnUnsafeNameUsesNoFile) {
  Remember("Language=English");
  SelectLanguageFile(Program(), "Korean");
  SelectLanguageFile(Program(), "../Korean");
  EXPECT_EQ(languageFile, "");
  EXPECT_EQ(ReadLanguageSetting(), "Korean");
}
