// SPDX-License-Identifier: MIT
// What the real program says about its command line, without a display:
// each argument list with the words on standard error and the exit status.
// A command line that is refused opens no port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "controller_sim.h"
#include "loop_thread.h"
#include "run_program.h"

namespace {

constexpr int kExitDone = 0;
// Also expected when the port of a send= does not open, so only the words on standard error tell
// the two cases apart.
constexpr int kExitNoDisplay = 2;
// Has a status of its own because each argument is acceptable alone and only the pair is refused.
constexpr int kExitGivenTogether = 7;
constexpr int kExitCommandLine = 64;

// An empty part is found in any text, so callers test for an empty expectation before they ask.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// COM1 is a simulated controller; COM2 is a link to a device that is not
// there, as a serial adapter that was unplugged.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    controller = sim::ControllerSim::Start(ports.path(), 1, sim::Options{}, &error);
    ASSERT_TRUE(controller) << error;
    // The link is created although its target does not exist: COM2 is there by name, but opening
    // it fails.
    std::filesystem::create_symlink(ports.path() + "/unplugged", ports.path() + "/COM2");
  }
  std::string File(const char* name) const { return ports.path() + "/" + name; }

  // Declared before the controller, so that it is destroyed after it: the directory outlives the
  // simulator that was started in it.
  TempPortDir ports;
  std::unique_ptr<sim::ControllerSim> controller;
};

TEST_F(CommandLine, EachArgumentListGetsItsWordsAndItsStatus) {
  // Only the first row, which is meant to succeed, names this file. Refused rows name the other
  // one, so a single look at both after the loop settles all of them.
  const std::string exported = File("exported.hex");
  const std::string unwritten = File("never.hex");
  // The path of a device that really exists, so its row is refused for how the port is spelled and
  // not because it could not be opened.
  const std::string device = controller->DevicePath();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string said;     // on standard error; empty: nothing at all
    std::string notSaid;  // must not appear there, when given
    // When false, COM1 must receive nothing during the run. True is not checked by itself; the
    // exported file is the evidence for that row.
    bool opensThePort;
  };
  // Several rows have more than one thing wrong and fix which is told. "prot=3" is named as an
  // unknown key although the export then lacks its port as well, and "export" without its '=' is
  // named before the stray "x.hex". An "import=" with neither file nor port gets both in one
  // message, while "send=" with a port is told only about the entry number.
  const Case cases[] = {
      {"COMn as the window takes it", {"port=COM1", "export=" + exported}, kExitDone, "", "", true},
      {"a device path",
       {"port=" + device, "export=" + unwritten},
       kExitCommandLine,
       "port=" + device + ": expected a COM port number such as port=3 or port=COM3",
       "",
       false},
      {"a word",
       {"port=abc", "send=3"},
       kExitCommandLine,
       "port=abc: expected a COM port number such as port=3 or port=COM3",
       "",
       false},
      {"an empty port",
       {"port=", "export=" + unwritten},
       kExitCommandLine,
       "port=: expected a COM port number such as port=3 or port=COM3",
       "",
       false},
      {"a number with a tail",
       {"port=1x", "send=3"},
       kExitCommandLine,
       "port=1x: expected a COM port number",
       "",
       false},
      {"no server address",
       {"ip=no host", "export=" + unwritten},
       kExitCommandLine,
       "ip=no host: expected HOST, HOST:TCPPORT, [IPv6]:TCPPORT or rfc2217://HOST:TCPPORT",
       "",
       false},
      {"export alone",
       {"export=y.hex"},
       kExitCommandLine,
       "export needs port=N or ip=ADDRESS",
       "",
       false},
      {"import alone",
       {"import=y.hex"},
       kExitCommandLine,
       "import needs port=N or ip=ADDRESS",
       "",
       false},
      {"import without its file",
       {"import="},
       kExitCommandLine,
       "import needs a file name (import=FILE) and port=N or ip=ADDRESS",
       "",
       false},
      {"upload alone",
       {"upload=fw.bin"},
       kExitCommandLine,
       "upload needs port=N or ip=ADDRESS",
       "",
       false},
      {"send alone", {"send=3"}, kExitCommandLine, "send needs port=N or ip=ADDRESS", "", false},
      {"send without its entry",
       {"port=1", "send="},
       kExitCommandLine,
       "send needs an entry number (send=M)",
       "",
       false},
      {"both given, the port does not open",
       {"port=2", "send=3"},
       kExitNoDisplay,
       "COM2 did not open",
       "needs",
       false},
      {"an unknown key",
       {"prot=3", "export=x.hex"},
       kExitCommandLine,
       "prot=3: unknown key; the keys are port=, ip=, send=, export=, import= and upload=",
       "",
       false},
      {"a misspelt switch",
       {"port=1", "export=" + unwritten, "/debgu"},
       kExitCommandLine,
       "/debgu: not an argument schedutil takes (KEY=VALUE or /debug)",
       "",
       false},
      {"a key without its '='",
       {"port=1", "export", "x.hex"},
       kExitCommandLine,
       "export: not an argument schedutil takes (KEY=VALUE or /debug)",
       "",
       false},
      {"export and import together",
       {"port=1", "export=" + unwritten, "import=x.hex"},
       kExitGivenTogether,
       "export= and import= cannot be given together",
       "",
       false},
      {"send and upload together",
       {"port=1", "send=3", "upload=fw.bin"},
       kExitGivenTogether,
       "send= and upload= cannot be given together",
       "",
       false},
      {"no form and no display", {"port=1"}, kExitNoDisplay, "no display", "needs", false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(std::string(c.name) + ":" + shown);
    // The controller lives through all the rows and its received bytes add up, the export of the
    // first row among them, so each run is measured against the count just before it.
    const size_t before = controller->BytesReceived().size();
    const ProgramOutcome outcome = RunProgram(SCHEDUTIL_EXE, c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    // No words expected means that standard error must be exactly empty; a search for an empty
    // text would pass whatever was printed.
    if (c.said.empty()) {
      EXPECT_EQ(outcome.errors, "");
    } else {
      EXPECT_TRUE(Contains(outcome.errors, c.said)) << outcome.errors;
    }
    if (!c.notSaid.empty()) {
      EXPECT_FALSE(Contains(outcome.errors, c.notSaid)) << outcome.errors;
    }
    if (!c.opensThePort) {
      EXPECT_EQ(controller->BytesReceived().size(), before);
    }
  }
  // The first row has to leave its file behind, and a refused command line must not even create
  // the one it names, since an empty file could pass for an export.
  EXPECT_TRUE(std::filesystem::exists(exported));
  EXPECT_FALSE(std::filesystem::exists(unwritten));
}

}  // namespace
