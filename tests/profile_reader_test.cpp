// SPDX-License-Identifier: MIT
#include "profile_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "lang_texts.h"
#include "shell_test_folder.h"

namespace {

// A single lookup, the table a pass of lookups reads from, and a lookup
// inside a pass must all read the same value.
void ExpectEveryReadingGives(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& value) {
  EXPECT_EQ(ReadProfileString(file, section, key), value);
  EXPECT_EQ(ReadProfileSection(file, section).Value(key), value);
  // GetLangText is given only a key, so the third reading is possible just for the section
  // kLangSection names; for another section two readings are compared.
  if (section != kLangSection) return;
  // GetLangText finds its file through this shared variable, so it must be set before the pass
  // opens.
  languageFile = file;
  {
    // The inner block ends the pass before languageFile is cleared, so the pass never outlives the
    // file name it was opened under.
    LangTextPass pass;
    // The two profile readers return escapes as written, while GetLangText resolves them, so the
    // expected value is unescaped first.
    EXPECT_EQ(GetLangText(key), UnescapeLangText(value));
  }
  // A failed EXPECT does not leave the function, so this also runs after a mismatch and no later
  // test inherits the file name.
  languageFile.clear();
}

// The piece is a string because one Hangul character takes three bytes, which the fill constructor
// of std::string cannot repeat.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// UTF-16LE bytes of ASCII text.
std::string Utf16Le(const std::string& ascii) {
  // Right for ASCII only: the code fits the low byte, which little-endian puts first, so "A"
  // becomes 41 00. No byte order mark is added; the rows put FF FE in front themselves.
  std::string out;
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

TEST(ProfileReader, ReadsLikeThePrivateProfileReader) {
  const struct {
    const char* name;
    // Raw bytes in a std::string, since the UTF-16 rows contain NULs. Their literals carry a
    // length for the same reason: the six bytes 00 AC 3D D8 00 DE are the units AC00, D83D and
    // DE00, one syllable and one surrogate pair, expected as three and four bytes of UTF-8.
    std::string file;
    // A missing section, a missing key and an empty value all expect the empty text. In the broken
    // UTF-8 row each bad byte becomes its own U+FFFD (EF BF BD): C3 wants a continuation byte but
    // meets "(", which is kept, and FF is never valid.
    std::string section, key, value;
  } cases[] = {
      {"plain", "[STRING]\nIDS_A=Hello\n", "STRING", "IDS_A", "Hello"},
      {"section and key ignore case", "[String]\nids_a=Hello\n", "STRING", "IDS_A", "Hello"},
      {"first occurrence wins", "[STRING]\nIDS_A=first\nIDS_A=second\n", "STRING", "IDS_A",
       "first"},
      {"blanks around trimmed", "[STRING]\n \tIDS_A \t=  \t two  words \t \n", "STRING", "IDS_A",
       "two  words"},
      {"double quotes removed", "[STRING]\nIDS_A=\" padded \"\n", "STRING", "IDS_A", " padded "},
      {"single quotes removed", "[STRING]\nIDS_A='x'\n", "STRING", "IDS_A", "x"},
      {"only one pair removed", "[STRING]\nIDS_A=\"\"x\"\"\n", "STRING", "IDS_A", "\"x\""},
      {"unmatched quotes kept", "[STRING]\nIDS_A=\"x'\n", "STRING", "IDS_A", "\"x'"},
      {"rest of line after first equals", "[STRING]\nIDS_A=a=b\n", "STRING", "IDS_A", "a=b"},
      {"escapes are left to the caller", "[STRING]\nIDS_A=a\\nb\n", "STRING", "IDS_A", "a\\nb"},
      {"comment lines skipped", "[STRING]\n;IDS_A=hidden\n  ; IDS_A=hidden\nIDS_A=shown\n",
       "STRING", "IDS_A", "shown"},
      {"CR LF line ends", "[STRING]\r\nIDS_B=x\r\nIDS_A=Hello\r\n", "STRING", "IDS_A", "Hello"},
      {"CR line ends", "[STRING]\rIDS_B=x\rIDS_A=Hello\r", "STRING", "IDS_A", "Hello"},
      {"no end on the last line", "[STRING]\nIDS_A=Hello", "STRING", "IDS_A", "Hello"},
      {"key of another section", "[OTHER]\nIDS_A=no\n[STRING]\nIDS_B=x\n", "STRING", "IDS_A", ""},
      {"only the first section of the name", "[STRING]\nIDS_B=x\n[STRING]\nIDS_A=late\n", "STRING",
       "IDS_A", ""},
      {"missing section", "[OTHER]\nIDS_A=no\n", "STRING", "IDS_A", ""},
      {"missing key", "[STRING]\nIDS_B=x\n", "STRING", "IDS_A", ""},
      {"empty value", "[STRING]\nIDS_A=\n", "STRING", "IDS_A", ""},
      {"UTF-8 mark skipped", "\xEF\xBB\xBF[STRING]\nIDS_A=한국어\n", "STRING", "IDS_A", "한국어"},
      {"broken UTF-8 replaced", "[STRING]\nIDS_A=a\xC3(\xFF\n", "STRING", "IDS_A",
       "a\xEF\xBF\xBD(\xEF\xBF\xBD"},
      {"UTF-16LE with its mark, a surrogate pair and CR LF",
       "\xFF\xFE" + Utf16Le("[STRING]\r\nIDS_A=") + std::string("\x00\xAC\x3D\xD8\x00\xDE", 6) +
           Utf16Le("!\r\n"),
       "STRING", "IDS_A", "\xEA\xB0\x80\xF0\x9F\x98\x80!"},
      {"UTF-16LE lone surrogate replaced",
       "\xFF\xFE" + Utf16Le("[STRING]\nIDS_A=") + std::string("\x3D\xD8", 2) + Utf16Le("x\n"),
       "STRING", "IDS_A", "\xEF\xBF\xBDx"},
  };
  ShellTestFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row reuses one file name, so a reading that held on to the previous row's contents
    // would fail here.
    const std::string file = folder.Write("language.ini", c.file);
    ExpectEveryReadingGives(file, c.section, c.key, c.value);
  }
}

TEST(ProfileReader, LongValuesAreCutAtCharactersNotBytes) {
  ShellTestFolder folder;
  const struct {
    const char* name;
    std::string character;
  } cases[] = {{"ASCII", "x"}, {"Hangul, three bytes each", "가"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        folder.Write("long.ini", "[STRING]\nIDS_A=" + Repeat(c.character, 9000) + "\n");
    // Of 9000 characters 8191 remain. For Hangul that is 24573 bytes; a limit counted in bytes
    // would stop after 2730 characters, one byte into the next.
    ExpectEveryReadingGives(file, "STRING", "IDS_A", Repeat(c.character, 8191));
  }
}

TEST(ProfileReader, MissingOrUnreadableFilesGiveTheEmptyText) {
  ShellTestFolder folder;
  EXPECT_EQ(ReadProfileString(folder / "absent.ini", "STRING", "IDS_A"), "");
  // On Linux a folder can be opened for reading and fails only at the read, so this takes another
  // path than the absent file.
  EXPECT_EQ(ReadProfileString(folder.Path().string(), "STRING", "IDS_A"), "");  // a folder
  EXPECT_EQ(ReadProfileString("", "STRING", "IDS_A"), "");
}

TEST(ProfileReader, EveryCallReadsTheFileAgain) {
  ShellTestFolder folder;
  const std::string file = folder.Write("language.ini", "[STRING]\nIDS_A=before\n");
  EXPECT_EQ(ReadProfileString(file, "STRING", "IDS_A"), "before");
  // Same path, new contents: a cache keyed by the path would still answer "before".
  folder.Write("language.ini", "[STRING]\nIDS_A=after\n");
  EXPECT_EQ(ReadProfileString(file, "STRING", "IDS_A"), "after");
}

TEST(ProfileReader, ReadsNoFurtherThanTheSizeLimit) {
  ShellTestFolder folder;
  // This one comment line is longer than the limit, so IDS_LATE starts beyond it whatever the
  // limit's value. The part before the limit is still parsed, not refused.
  const std::string filler = "; " + std::string(kProfileFileLimit, '.') + "\n";
  const std::string file =
      folder.Write("huge.ini", "[STRING]\nIDS_EARLY=seen\n" + filler + "IDS_LATE=unseen\n");
  ExpectEveryReadingGives(file, "STRING", "IDS_EARLY", "seen");
  ExpectEveryReadingGives(file, "STRING", "IDS_LATE", "");
}

TEST(ProfileReader, IntegersReadLikeThePrivateProfileIntegerRead) {
  ShellTestFolder folder;
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file at all
    // 99 is the default passed below and appears in no row as a plain value, so it shows that the
    // default was used. An empty value counts as absent, but text without digits reads as 0.
    // Numbers beyond an int stop at its ends.
    int expected;
  };
  const Case cases[] = {
      {"zero", "[DEBUG]\nRTC_INIT=0\n", 0},
      {"one", "[DEBUG]\nRTC_INIT=1\n", 1},
      {"negative", "[DEBUG]\nRTC_INIT=-3\n", -3},
      {"plus sign", "[DEBUG]\nRTC_INIT=+12\n", 12},
      {"leading blank", "[DEBUG]\nRTC_INIT= 7\n", 7},
      {"quoted blank", "[DEBUG]\nRTC_INIT=\" 7\"\n", 7},
      {"no digits", "[DEBUG]\nRTC_INIT=x\n", 0},
      {"digits then more", "[DEBUG]\nRTC_INIT=42abc\n", 42},
      {"sign alone", "[DEBUG]\nRTC_INIT=-\n", 0},
      {"empty value", "[DEBUG]\nRTC_INIT=\n", 99},
      {"too large", "[DEBUG]\nRTC_INIT=99999999999\n", 2147483647},
      {"too small", "[DEBUG]\nRTC_INIT=-99999999999\n", -2147483647 - 1},
      {"other key", "[DEBUG]\nOTHER=1\n", 99},
      {"missing section", "[OTHER]\nRTC_INIT=1\n", 99},
      {"missing file", nullptr, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No row writes absent.ini, so the last row has no file even though earlier rows left
    // settings.ini behind.
    const std::string file = c.file ? folder.Write("settings.ini", c.file) : folder / "absent.ini";
    EXPECT_EQ(ReadProfileInt(file, "DEBUG", "RTC_INIT", 99), c.expected);
  }
}
