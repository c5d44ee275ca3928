// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The returned length is kept beside the text read up to the terminator, so that a test can see
// whether the two agree.
struct Answer {
  size_t length;
  std::string text;
};

// Puts the program's name in front, since matching starts at the second argument. The argument
// array lives only until this function returns, so the question is asked in here, and the tests
// clear the command line when they are done.
Answer Ask(const std::vector<const char*>& args, const char* name, size_t bufferSize = 32) {
  std::vector<const char*> argv{"schedutil"};
  argv.insert(argv.end(), args.begin(), args.end());
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  // Eight bytes more than the callee is told of, filled with a mark that shows any write past the
  // end.
  std::vector<char> buffer(bufferSize + 8, '#');
  const size_t length = GetCmdLineArg(name, buffer.data(), bufferSize);
  // Nothing past the buffer the caller named may change.
  for (size_t i = bufferSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "byte " << i;
  return Answer{length, buffer.data()};
}

}  // namespace

// An absent key and an empty value both give an empty text of length 0, so this call cannot tell
// them apart; CmdLineKeyGiven can. A key matches as a prefix and returns what follows it, "3x" for
// "port=3x". A switch has to match whole and returns the spelling that was asked for, "/debug" for
// "/DEBUG".
TEST(CommandLine, KeysAndSwitches) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* asked;
    std::string text;
  } cases[] = {
      {"key gives the rest as spelled", {"PORT=Com3"}, "port=", "Com3"},
      {"absent key", {"send=5"}, "port=", ""},
      {"empty value", {"port="}, "port=", ""},
      {"first match wins", {"port=3", "port=9"}, "port=", "3"},
      {"key matches a prefix", {"port=3x"}, "port=", "3x"},
      {"switch any case gives the caller's spelling", {"/DEBUG"}, "/debug", "/debug"},
      {"switch must match whole", {"/debugx"}, "/debug", ""},
      {"program name never matches", {}, "schedutil", ""},
      {"ip key", {"ip=10.0.0.5", "port=3"}, "ip=", "10.0.0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Ask(c.args, c.asked);
    EXPECT_EQ(answer.text, c.text);
    EXPECT_EQ(answer.length, c.text.size());
  }
  SetCommandLine(0, nullptr);
}

TEST(CommandLine, TheDebugSwitchIsAWholeArgumentInAnyCase) {
  const struct {
    std::vector<const char*> argv;
    bool given;
  } cases[] = {{{"schedutil"}, false},
               {{"schedutil", "/debugx"}, false},
               {{"schedutil", "port=3", "/Debug"}, true},
               {{"/debug"}, false}};  // the program's own name is no switch
  for (const auto& c : cases) {
    SetCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(DebugSwitchGiven(), c.given) << c.argv.back();
  }
  SetCommandLine(0, nullptr);
}

TEST(CommandLine, AKeyIsGivenEvenWithAnEmptyValue) {
  const struct {
    std::vector<const char*> argv;
    const char* name;
    bool given;
  } cases[] = {{{"schedutil", "port="}, "port=", true},
               {{"schedutil", "PORT=3"}, "port=", true},
               {{"schedutil", "ports=3"}, "port=", false},
               {{"schedutil", "send=5"}, "port=", false},
               {{"port="}, "port=", false}};  // the program's own name is no argument
  for (const auto& c : cases) {
    SetCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(CmdLineKeyGiven(c.name), c.given) << c.argv.back();
  }
  // The list leaves out the program's name and keeps the user's spelling, although lookups ignore
  // case.
  const std::vector<const char*> argv{"schedutil", "Port=3", "/debug"};
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(CmdLineArguments(), (std::vector<std::string>{"Port=3", "/debug"}));
  SetCommandLine(0, nullptr);
}

TEST(CommandLine, ValuesAreCutToTheBufferWithoutOverrun) {
  const std::string longValue(100, '7');
  // Kept in a named string because Ask receives only a pointer into it.
  const std::string argument = "send=" + longValue;
  const Answer answer = Ask({argument.c_str()}, "send=", 32);
  // Of 100 digits a 32-byte buffer takes 31 and the terminator. The length returned is what was
  // stored, not the 100 there were.
  EXPECT_EQ(answer.length, 31u);
  EXPECT_EQ(answer.text, std::string(31, '7'));
  SetCommandLine(0, nullptr);
}
