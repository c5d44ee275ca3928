// SPDX-License-Identifier: MIT
// CHANGELOG.md read into releases, and rendered as the package's Debian
// changelog and as the software-centre listing's releases; the build-time
// tool that writes both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "appstream_releases.h"
#include "changelog.h"
#include "debian_changelog.h"
#include "run_program.h"

namespace {

// Keeps the order of parsed.releases, so a comparison with its result checks the newest-first
// order as well as the versions. A parse that faulted has no releases and gives an empty list.
std::vector<std::string> Versions(const ParsedChangelog& parsed) {
  std::vector<std::string> versions;
  for (const Release& release : parsed.releases) versions.push_back(release.version);
  return versions;
}

TEST(ChangelogTest, ReadsReleasesItemsAndContinuations) {
  // The text mixes both line endings, and no item may keep a carriage return. A continuation joins
  // its item with one space, trailing spaces go, but the run of spaces inside "Mends   another."
  // stays: collapsing it is left to WrapWords. A blank line ends neither the release nor its list,
  // as "After a blank line." shows.
  const ParsedChangelog parsed = ParseChangelog(
      "# Changelog\n"
      "\n"
      "The introduction is not read, even a line such as\n"
      "- this one.\n"
      "\n"
      "## 2.1 (2027-03-01)\r\n"
      "\r\n"
      "- Adds a thing,\r\n"
      "  over two lines.\r\n"
      "- Mends   another.   \r\n"
      "\n"
      "## 2.0.0.1 (2026-12-14)\n"
      "- The first.\n"
      "\n"
      "- After a blank line.\n");
  // Must stop the test here, because a faulted parse returns no releases and the index below would
  // run past the end. The message is evaluated only when the assertion fails, which is exactly
  // when there is a fault to dereference.
  ASSERT_FALSE(parsed.fault) << parsed.fault->line << ": " << parsed.fault->reason;
  ASSERT_EQ(Versions(parsed), (std::vector<std::string>{"2.1", "2.0.0.1"}));
  const Release& newest = parsed.releases[0];
  EXPECT_EQ(newest.year, 2027);
  EXPECT_EQ(newest.month, 3u);
  EXPECT_EQ(newest.day, 1u);
  EXPECT_EQ(newest.items,
            (std::vector<std::string>{"Adds a thing, over two lines.", "Mends   another."}));
  EXPECT_EQ(parsed.releases[1].items,
            (std::vector<std::string>{"The first.", "After a blank line."}));
}

TEST(ChangelogTest, TwoReleasesOnOneDayAreInOrder) {
  // Equal dates pass in the order they are written. Only a lower release with a later date is a
  // fault, such as 2026-06-01 listed under 2026-01-01.
  const ParsedChangelog parsed =
      ParseChangelog("## 1.1 (2026-01-01)\n- b\n## 1.0 (2026-01-01)\n- a\n");
  ASSERT_FALSE(parsed.fault) << parsed.fault->reason;
  EXPECT_EQ(Versions(parsed), (std::vector<std::string>{"1.1", "1.0"}));
}

TEST(ChangelogTest, FaultsNameTheLineAndTheReason) {
  struct Case {
    const char* name;
    std::string text;
    // Counted from 1; 0 when the fault belongs to the text as a whole, as with no heading or too
    // many bytes.
    int line;
    const char* reason;  // a part of it
  };
  const std::vector<Case> cases = {
      {"no release", "# Changelog\n\nNothing yet.\n", 0, "no release heading"},
      {"heading without a date", "## 2.0\n- a\n", 1, "## VERSION (YYYY-MM-DD)"},
      {"heading with a word for a date", "## 2.0 (soon)\n- a\n", 1, "\"soon\" is no date"},
      {"a date that does not exist", "## 2.0 (2026-02-29)\n- a\n", 1, "\"2026-02-29\" is no date"},
      {"a short date", "## 2.0 (26-1-1)\n- a\n", 1, "is no date"},
      {"a version with a v", "## v2.0 (2026-01-01)\n- a\n", 1, "\"v2.0\" is no version"},
      {"a version with a revision", "## 2.0-1 (2026-01-01)\n- a\n", 1, "\"2.0-1\" is no version"},
      {"a version with an epoch", "## 1:2.0 (2026-01-01)\n- a\n", 1, "\"1:2.0\" is no version"},
      {"a release without items", "## 2.0 (2026-01-02)\n\n## 1.0 (2026-01-01)\n- a\n", 1,
       "release 2.0 has no items"},
      {"the last release without items", "## 2.0 (2026-01-02)\n- a\n## 1.0 (2026-01-01)\n", 3,
       "release 1.0 has no items"},
      {"a paragraph in a release", "## 2.0 (2026-01-01)\n- a\nSome words.\n", 3,
       "every line is an item"},
      {"a star item", "## 2.0 (2026-01-01)\n* a\n", 2, "every line is an item"},
      {"an indented line after a blank", "## 2.0 (2026-01-01)\n- a\n\n  more\n", 4,
       "an indented line that follows no item"},
      {"an indented line under the heading", "## 2.0 (2026-01-01)\n  more\n", 2,
       "an indented line that follows no item"},
      {"an empty item", "## 2.0 (2026-01-01)\n-  \n", 2, "an empty item"},
      {"a version twice", "## 2.0 (2026-01-02)\n- a\n## 2.0 (2026-01-01)\n- b\n", 3,
       "2.0 is listed twice"},
      {"the older release first", "## 1.0 (2026-01-01)\n- a\n## 2.0 (2026-06-01)\n- b\n", 3,
       "release 2.0 is dated after release 1.0"},
      {"larger than a changelog",
       "## 2.0 (2026-01-01)\n- " + std::string(kMaxChangelogBytes, 'a') + "\n", 0, "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedChangelog parsed = ParseChangelog(c.text);
    // Guards the dereferences below: a text that parsed without a fault would otherwise end the
    // whole run instead of failing its case.
    ASSERT_TRUE(parsed.fault);
    EXPECT_EQ(parsed.fault->line, c.line);
    EXPECT_NE(parsed.fault->reason.find(c.reason), std::string::npos) << parsed.fault->reason;
    // One fault withholds every release, also those read in full before it. In "the last release
    // without items" release 2.0 is complete, and still nothing is handed over.
    EXPECT_TRUE(parsed.releases.empty());
  }
}

TEST(ChangelogTest, WrapsWordsWithinTheWidth) {
  struct Case {
    const char* name;
    const char* text;
    // Columns for the whole line, prefix included: "  * " and "aaaa bbbb" make 4 + 9 = 13 and fit
    // in 13, while "aaaa bbbbb" makes 14 and breaks.
    size_t width;
    const char* wrapped;
  };
  // A word is never split, so "verylongword" gets a line of its own that is 16 columns wide
  // although the width is 8. Without any words the result is empty rather than a bare bullet.
  const std::vector<Case> cases = {
      {"fits", "one two", 20, "  * one two\n"},
      {"exactly the width", "aaaa bbbb", 13, "  * aaaa bbbb\n"},
      {"one over", "aaaa bbbbb", 13, "  * aaaa\n    bbbbb\n"},
      {"three lines", "a b c d e f", 7, "  * a b\n    c d\n    e f\n"},
      {"a word longer than a line", "a verylongword b", 8, "  * a\n    verylongword\n    b\n"},
      {"runs of spaces", "  a   b  ", 20, "  * a b\n"},
      {"no words", "", 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first prefix goes on the opening line and the second on each line after it. Both are
    // four characters, which keeps the wrapped words aligned under the first.
    EXPECT_EQ(WrapWords(c.text, "  * ", "    ", c.width), c.wrapped);
  }
}

// Releases come out in the order given, with a blank line between two entries and none after the
// last. The headings carry a date but no time, so the signature line has a constant noon in UTC,
// and the same changelog gives the same bytes at each build. Its weekday must be worked out from
// the date. Debian's format needs the two spaces between the address and the date.
TEST(ChangelogTest, RendersADebianChangelogNewestFirst) {
  // The first item is joined from its two source lines and then wrapped anew, so the source's
  // break does not survive. Up to "writes" the line has 77 columns; " every" would make it 83, so
  // that word moves down.
  const ParsedChangelog parsed = ParseChangelog(
      "## 2.1 (2026-12-14)\n"
      "- Reads the forty schedule entries into ten pages of four panels and writes every\n"
      "  edit back as the few bytes that changed.\n"
      "- Short.\n"
      "## 2.0 (2024-02-29)\n"
      "- First.\n");
  ASSERT_FALSE(parsed.fault) << parsed.fault->reason;
  // 14 December 2026 is a Monday, 29 February 2024 a Thursday.
  EXPECT_EQ(RenderDebianChangelog(parsed.releases, "schedutil", "A Name <a@example.org>"),
            "schedutil (2.1) unstable; urgency=medium\n"
            "\n"
            "  * Reads the forty schedule entries into ten pages of four panels and writes\n"
            "    every edit back as the few bytes that changed.\n"
            "  * Short.\n"
            "\n"
            " -- A Name <a@example.org>  Mon, 14 Dec 2026 12:00:00 +0000\n"
            "\n"
            "schedutil (2.0) unstable; urgency=medium\n"
            "\n"
            "  * First.\n"
            "\n"
            " -- A Name <a@example.org>  Thu, 29 Feb 2024 12:00:00 +0000\n");
}

TEST(ChangelogTest, NoDebianChangelogLineIsWiderThan80Columns) {
  std::string text = "## 1.0 (2026-01-01)\n- ";
  // Ten words of five letters and fifty of six, each with a space, make 410 characters in one
  // item, far more than a line holds.
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
  const ParsedChangelog parsed = ParseChangelog(text + "\n");
  ASSERT_FALSE(parsed.fault) << parsed.fault->reason;
  std::istringstream lines(
      RenderDebianChangelog(parsed.releases, "schedutil", "A <a@example.org>"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  // Shows that wrapping took place and that the loop above had lines to look at. The sixty words
  // fill six lines, which with the heading, the signature and two blank lines makes ten; an item
  // left on one line would give only five.
  EXPECT_GT(count, 8);
}

TEST(ChangelogTest, RendersAppStreamReleasesWithTheTextEscaped) {
  // The item holds each character that must be escaped. The ampersand has to be replaced before
  // the others or in the same pass, otherwise the one in "&lt;" would be escaped again and give
  // "&amp;lt;".
  const ParsedChangelog parsed = ParseChangelog(
      "## 2.1 (2026-12-14)\n- Export & import <all> \"settings\".\n## 2.0 (2026-01-02)\n- "
      "First.\n");
  ASSERT_FALSE(parsed.fault) << parsed.fault->reason;
  // The second argument is put in front of every line, and each nested element goes two spaces
  // deeper from there.
  EXPECT_EQ(RenderAppStreamReleases(parsed.releases, "  "),
            "  <releases>\n"
            "    <release version=\"2.1\" date=\"2026-12-14\">\n"
            "      <description>\n"
            "        <ul>\n"
            "          <li>Export &amp; import &lt;all&gt; &quot;settings&quot;.</li>\n"
            "        </ul>\n"
            "      </description>\n"
            "    </release>\n"
            "    <release version=\"2.0\" date=\"2026-01-02\">\n"
            "      <description>\n"
            "        <ul>\n"
            "          <li>First.</li>\n"
            "        </ul>\n"
            "      </description>\n"
            "    </release>\n"
            "  </releases>\n");
}

TEST(ChangelogTest, FillsTheReleasesInAtTheMarkOnly) {
  const ParsedChangelog parsed = ParseChangelog("## 1.0 (2026-01-01)\n- a\n");
  ASSERT_FALSE(parsed.fault) << parsed.fault->reason;
  // A std::string, so that + can join the mark with the literals below.
  const std::string mark(kReleasesMark);
  // The whole line of the mark is replaced. Its four leading spaces become the indent of every
  // rendered line, and its newline goes because the rendered text ends with one. The missing
  // newline after the closing tag stays missing.
  const auto filled = FillReleases("<component>\n    " + mark + "\n</component>", parsed.releases);
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled,
            "<component>\n" + RenderAppStreamReleases(parsed.releases, "    ") + "</component>");

  struct Case {
    const char* name;
    std::string metainfo;
  };
  // The mark must stand exactly once and alone on its line. Anything else gives no result at all
  // rather than a text that is partly filled in.
  const std::vector<Case> refused = {
      {"no mark", "<component>\n</component>\n"},
      {"two marks", "<a>\n" + mark + "\n" + mark + "\n</a>\n"},
      {"the mark with more on its line", "<a>" + mark + "</a>\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(FillReleases(c.metainfo, parsed.releases));
  }
}

// The build-time tool, run as the build runs it.
class ReleaseNotesToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a pointer to the literal, because mkdtemp puts the name it chose in
    // place of the X's.
    char pattern[] = "/tmp/schedutil-release-notes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Copied only after mkdtemp has succeeded; before that the pattern names no folder.
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool is started on it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A file that cannot be opened reads as an empty string, so output the tool never wrote fails
  // the comparison instead of throwing.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
};

TEST_F(ReleaseNotesToolTest, WritesBothFormsForTheProjectsVersion) {
  const std::string changelog =
      Write("CHANGELOG.md", "# Changelog\n\n## 3.0 (2026-12-14)\n- Done.\n");
  const std::string debian = folder_ + "/changelog";
  // Both modes start with the changelog and the version and end with the output path. Between them
  // "debian" takes the package and the maintainer, "appstream" the template.
  ProgramOutcome outcome = RunProgram(
      RELEASE_NOTES_TOOL, {"debian", changelog, "3.0", "schedutil", "A <a@example.org>", debian});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(Read(debian),
            "schedutil (3.0) unstable; urgency=medium\n\n  * Done.\n\n"
            " -- A <a@example.org>  Mon, 14 Dec 2026 12:00:00 +0000\n");

  const std::string metainfoTemplate =
      Write("metainfo.xml.in", "<component>\n  " + std::string(kReleasesMark) + "\n</component>\n");
  const std::string metainfo = folder_ + "/x.metainfo.xml";
  outcome =
      RunProgram(RELEASE_NOTES_TOOL, {"appstream", changelog, "3.0", metainfoTemplate, metainfo});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  // Looks for the one element that carries version and date; the full layout is checked on the
  // renderer itself above.
  EXPECT_NE(Read(metainfo).find("<release version=\"3.0\" date=\"2026-12-14\">"), std::string::npos)
      << Read(metainfo);
}

TEST_F(ReleaseNotesToolTest, RefusesAndLeavesTheOutputAlone) {
  const std::string changelog = Write("CHANGELOG.md", "## 3.0 (2026-12-14)\n- Done.\n");
  const std::string broken = Write("broken.md", "## 3.0 (2026-12-14)\n- Done.\nA stray line.\n");
  const std::string noMark = Write("metainfo.xml.in", "<component/>\n");
  // The output exists before the tool runs, so a tool that opened or emptied it before finishing
  // its checks would be caught by the comparison in the loop.
  const std::string output = Write("out", "the last build's output\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  // The version must equal that of the newest release, so 3.1 is refused while the changelog stops
  // at 3.0. With the missing changelog the template is unusable too, and the words must still name
  // the changelog.
  const std::vector<Case> cases = {
      {"a version without notes",
       {"debian", changelog, "3.1", "schedutil", "A <a@example.org>", output},
       "the newest release is 3.0, but the project's version is 3.1"},
      {"a stray line",
       {"debian", broken, "3.0", "schedutil", "A <a@example.org>", output},
       "broken.md:3: inside a release every line is an item"},
      {"no changelog",
       {"appstream", folder_ + "/missing.md", "3.0", noMark, output},
       "missing.md: cannot be read"},
      {"a template without the mark",
       {"appstream", changelog, "3.0", noMark, output},
       "needs exactly one line"},
      {"no mode", {"rpm", changelog, "3.0", output}, "usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramOutcome outcome = RunProgram(RELEASE_NOTES_TOOL, c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    EXPECT_EQ(Read(output), "the last build's output\n");
  }
}

}  // namespace
