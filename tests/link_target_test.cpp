// SPDX-License-Identifier: MIT
// Network targets as typed or given with ip=, their names in messages, and
// the scripted commands' choice between ip= and port=.
#include "link_target.h"

#include <gtest/gtest.h>

#include "command_line.h"
#include "script_target.h"

TEST(LinkTarget, ParsesNetworkTargets) {
  const struct {
    const char* text;
    bool valid;
    const char* host;
    uint16_t port;
    bool rfc2217;
  } cases[] = {
      {"192.168.1.20:4001", true, "192.168.1.20", 4001, false},
      {"device-server.local:950", true, "device-server.local", 950, false},
      {"moxa_7", true, "moxa_7", kDefaultTcpPort, false},
      {"10.0.0.5", true, "10.0.0.5", 4001, false},
      {"[::1]:4001", true, "::1", 4001, false},
      {"[fe80::1%eth0]:23", true, "fe80::1%eth0", 23, false},
      {"[::1]", true, "::1", 4001, false},
      {"::1", true, "::1", 4001, false},
      {"rfc2217://127.0.0.1:2217", true, "127.0.0.1", 2217, true},
      {"RFC2217://host", true, "host", 4001, true},
      {"  host:65535 ", true, "host", 65535, false},
      {"", false, "", 0, false},
      {":4001", false, "", 0, false},
      {"rfc2217://", false, "", 0, false},
      {"host:", false, "", 0, false},
      {"host:0", false, "", 0, false},
      {"host:65536", false, "", 0, false},
      {"host:123456", false, "", 0, false},
      {"host:40a1", false, "", 0, false},
      {"host:-1", false, "", 0, false},
      {"ho st:4001", false, "", 0, false},
      {"host/path:4001", false, "", 0, false},
      {"[::1", false, "", 0, false},
      {"[::1]4001", false, "", 0, false},
      {"[host]:4001", false, "", 0, false},
      {"telnet://host:23", false, "", 0, false},
  };
  for (const auto& c : cases) {
    // The added quotes make the blanks in "  host:65535 " and the empty text visible in a failure.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const auto target = ParseNetworkTarget(c.text);
    ASSERT_EQ(target.has_value(), c.valid);
    // A refused text has no target to look into, so the host and port columns of those rows go
    // unused.
    if (!target) continue;
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->tcpPort, c.port);
    EXPECT_EQ(target->rfc2217, c.rfc2217);
    EXPECT_TRUE(target->IsNetwork());
    // What a message names reads back as the same target.
    EXPECT_EQ(ParseNetworkTarget(TargetText(*target)), target);
  }
}

// The port is written out even where the default was taken, and an IPv6 host gets its brackets
// back; without them ::1:4002 would read as one address.
TEST(LinkTarget, TextNamesTheTarget) {
  EXPECT_EQ(TargetText(LinkTarget::Serial(3)), "COM3");
  EXPECT_EQ(TargetText(*ParseNetworkTarget("10.0.0.7")), "10.0.0.7:4001");
  EXPECT_EQ(TargetText(*ParseNetworkTarget("[::1]:4002")), "[::1]:4002");
  EXPECT_EQ(TargetText(*ParseNetworkTarget("rfc2217://box:7000")), "rfc2217://box:7000");
}

// An ip= with content decides alone, even when it is wrong: ip=h:0 beside port=3 is invalid
// instead of falling back to COM3. An empty ip= gives way to port=, and is itself the problem only
// when no port= is there.
TEST(ScriptTarget, IpWinsOverPortAndPortTakesWhatTheWindowTakes) {
  using Kind = ScriptTarget::Kind;
  const struct {
    const char* name;
    std::vector<const char*> args;
    Kind kind;
    LinkTarget target;
    const char* quoted;  // what the problem of an invalid one quotes back
  } cases[] = {
      {"port alone", {"port=3", "send=5"}, Kind::kGiven, LinkTarget::Serial(3), ""},
      {"COMn as in the window", {"port=COM3"}, Kind::kGiven, LinkTarget::Serial(3), ""},
      {"any case, leading zeros", {"port=com07"}, Kind::kGiven, LinkTarget::Serial(7), ""},
      {"ip alone", {"ip=10.0.0.5:4002"}, Kind::kGiven, {0, "10.0.0.5", 4002, false}, ""},
      {"ip wins over port",
       {"port=3", "ip=10.0.0.5"},
       Kind::kGiven,
       {0, "10.0.0.5", 4001, false},
       ""},
      {"ip wins over a bad port",
       {"port=x", "ip=10.0.0.5"},
       Kind::kGiven,
       {0, "10.0.0.5", 4001, false},
       ""},
      {"rfc2217", {"IP=rfc2217://h:1"}, Kind::kGiven, {0, "h", 1, true}, ""},
      {"bad ip is not replaced by port", {"ip=h:0", "port=3"}, Kind::kInvalid, {}, "ip=h:0"},
      {"a word", {"port=x"}, Kind::kInvalid, {}, "port=x:"},
      {"a number with a tail", {"port=3x"}, Kind::kInvalid, {}, "port=3x:"},
      {"COM0", {"port=COM0"}, Kind::kInvalid, {}, "port=COM0:"},
      {"a device path", {"port=/dev/ttyS0"}, Kind::kInvalid, {}, "ln -s /dev/ttyS0 "},
      {"longer than 31 characters",
       {"port=00000000000000000000000000000003"},
       Kind::kInvalid,
       {},
       "port=00000000000000000000000000000003:"},
      {"empty port", {"ip=", "port="}, Kind::kInvalid, {}, "port=:"},
      {"empty ip alone", {"ip="}, Kind::kInvalid, {}, "ip=:"},
      {"neither", {"send=5"}, Kind::kAbsent, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Arguments start after the program's name, as in main, so a name is put in front of those of
    // the row.
    std::vector<const char*> argv = {"schedutil"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
    const ScriptTarget got = ScriptTargetFromCommandLine();
    EXPECT_EQ(got.kind, c.kind);
    // The target is compared for accepted rows only, and the problem text for invalid ones. The
    // quoted pieces that end in a colon also pin where the argument stops.
    if (c.kind == Kind::kGiven) {
      EXPECT_EQ(got.target, c.target);
    }
    if (c.kind == Kind::kInvalid) {
      EXPECT_NE(got.problem.find(c.quoted), std::string::npos) << got.problem;
    }
  }
  // The command line outlives the test, so it is emptied for whatever runs next.
  SetCommandLine(0, nullptr);
}

// The escape byte becomes a question mark, so the rest of the sequence prints as plain characters
// and cannot clear the screen. Beyond 80 characters the text is cut and marked with three dots.
TEST(ScriptTarget, AQuotedArgumentIsBoundedAndCannotMoveTheTerminal) {
  EXPECT_EQ(QuotedArgument("port=a\x1b[2Jb"), "port=a?[2Jb");
  EXPECT_EQ(QuotedArgument(std::string(100, 'x')), std::string(80, 'x') + "...");
}
