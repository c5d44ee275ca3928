// SPDX-License-Identifier: MIT
// The servers connected to before, in the machine-wide settings store: newest
// first, each once, at most eight, bounded when read, and never a key made.
#include "recent_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell_test_folder.h"

namespace {

using Targets = std::vector<std::string>;
constexpr const char* kSection = "[SOFTWARE\\Tavrel Electronics\\OrvexUtility]\n";

class RecentServersTest : public ::testing::Test {
 protected:
  ShellTestFolder folder;
  ScopedSettingsStore store{folder};
};

TEST_F(RecentServersTest, NewestFirstEachOnceAtMostEight) {
  store.Write(std::string(kSection) + "Language=English\n");
  EXPECT_EQ(ReadRecentServers(), Targets{});
  RememberRecentServer("10.0.0.7:4001");
  RememberRecentServer("rfc2217://host:4002");
  EXPECT_EQ(ReadRecentServers(), (Targets{"rfc2217://host:4002", "10.0.0.7:4001"}));
  RememberRecentServer("RFC2217://HOST:4002");  // the same server, used again
  RememberRecentServer("10.0.0.7:4001");
  EXPECT_EQ(ReadRecentServers(), (Targets{"10.0.0.7:4001", "RFC2217://HOST:4002"}));
  for (int n = 1; n <= 9; ++n) RememberRecentServer("s" + std::to_string(n) + ":4001");
  EXPECT_EQ(ReadRecentServers(), (Targets{"s9:4001", "s8:4001", "s7:4001", "s6:4001", "s5:4001",
                                          "s4:4001", "s3:4001", "s2:4001"}));
  // The language's line is untouched.
  EXPECT_NE(store.Read().find("Language=English\n"), std::string::npos);
}

TEST_F(RecentServersTest, NothingIsKeptWhereTheKeyIsMissing) {
  struct Case {
    const char* name;
    bool storeExists;
    std::string text;
  } cases[] = {
      {"no store", false, ""},
      {"store without the key", true, "[SOFTWARE\\Other Maker\\Tool]\nLanguage=Other\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store.Path());
    if (c.storeExists) store.Write(c.text);
    RememberRecentServer("10.0.0.7:4001");
    EXPECT_EQ(ReadRecentServers(), Targets{});
    EXPECT_EQ(std::filesystem::exists(store.Path()), c.storeExists);
    if (c.storeExists) {
      EXPECT_EQ(store.Read(), c.text);
    }
  }
}

// The store is a file anyone with the right may edit: what is read back is
// bounded however it was written.
TEST_F(RecentServersTest, AStoredValueIsReadWithinBounds) {
  const std::string tooLong(kLongestServerText + 1, 'h');
  const std::string longest(kLongestServerText, 'h');
  store.Write(std::string(kSection) + "RecentServers=\"a:1 \\n b\x01x:2 " + tooLong + " " +
              longest + " A:1 c:3 d:4 e:5 f:6 g:7 h:8 i:9 j:10\"\n");
  // A word with a control character, one too long and a repeat are passed over.
  EXPECT_EQ(ReadRecentServers(),
            (Targets{"a:1", longest, "c:3", "d:4", "e:5", "f:6", "g:7", "h:8"}));
  RememberRecentServer(tooLong);
  RememberRecentServer("has blank:1");
  RememberRecentServer("");
  EXPECT_EQ(ReadRecentServers().front(), "a:1");
}

}  // namespace
