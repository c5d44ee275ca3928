// SPDX-License-Identifier: MIT
// Send mode through the real program, against the simulator on a
// pseudo-terminal, with no display in the environment.
#include "send_mode.h"

#include "command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "controller_sim.h"
#include "loop_thread.h"
#include "run_program.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

using Outcome = ProgramOutcome;

// Starts the schedutil executable with command-line arguments and judges it from outside: by exit
// status, standard error and the bytes that reach the simulated controller. The fixture starts a
// fresh simulator for each test, and the wrapper here runs the program against it. Received bytes
// pile up over a test, so tests that run the program in a loop note the count before each run and
// look only at what follows. The last test calls the number parser directly.
Outcome RunProgram(const std::vector<std::string>& args) {
  return ::RunProgram(SCHEDUTIL_EXE, args);
}

class SendMode : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    controller = sim::ControllerSim::Start(dir.path(), 3, sim::Options{}, &error);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the
    // controller without checking it.
    ASSERT_TRUE(controller) << error;
  }
  // Bytes the simulator received: once `expected` of them are there (or two
  // seconds passed; a loaded machine may take its time), and 50 ms more for
  // any byte too many.
  Bytes Arrived(size_t expected = 0) {
    // A steady clock keeps the deadline right if the system time is changed. With nothing expected
    // the loop ends at once and only the 50 ms wait remains.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (controller->BytesReceived().size() < expected &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    return controller->BytesReceived();
  }
  // Members are destroyed in reverse order, so the simulator goes before the directory it was
  // started in. Keep this order.
  TempPortDir dir;
  std::unique_ptr<sim::ControllerSim> controller;
};

// The complete frame for send=5. The entry number is the fifth byte, index 4, which other tests
// read by position.
const Bytes kRunFive = {0xF1, 0x59, 0x00, 0x22, 0x05, 0x00, 0xF2};

}  // namespace

TEST_F(SendMode, WritesTheRunFrameAndExitsZero) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"as documented", {"port=3", "send=5"}},
      {"any case", {"PORT=3", "Send=5"}},
      {"either order", {"send=5", "port=3"}},
      {"first of a key wins", {"port=3", "send=5", "port=9", "send=7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = controller->BytesReceived().size();
    const Outcome outcome = RunProgram(c.args);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const Bytes all = Arrived(before + kRunFive.size());
    // Comparing everything after the earlier bytes also catches a second frame, as would come from
    // obeying send=7 too.
    EXPECT_EQ(Bytes(all.begin() + before, all.end()), kRunFive);
  }
}

TEST_F(SendMode, EntryNumbersAreReducedToTheirLowByte) {
  const struct {
    const char* value;
    uint8_t entry;
  } cases[] = {{"256", 0}, {"300", 44}, {"-1", 255}, {"12abc", 12}, {"x", 0}, {"4294967301", 5}};
  // Reading stops at the first character that is not a digit, and the low byte is kept: 300 is 256
  // + 44, so 44 is sent, and 4294967301 is 2^32 + 5, so 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const size_t before = controller->BytesReceived().size();
    ASSERT_EQ(RunProgram({"port=3", std::string("send=") + c.value}).status, 0);
    const Bytes all = Arrived(before + 7);
    // Has to stop the test on a short frame, since the next line indexes into it.
    ASSERT_EQ(all.size(), before + 7);
    EXPECT_EQ(all[before + 4], c.entry);
  }
}

TEST_F(SendMode, AValueLongerThan31CharactersIsCutNotOverrun) {
  // 40 characters: the first 31 are zeros, so the entry sent is 0.
  const std::string value = std::string(39, '0') + "5";
  const Outcome outcome = RunProgram({"port=3", "send=" + value});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  const Bytes all = Arrived(7);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[4], 0);
}

// Without a display the window cannot follow; what the command line lacks
// is said in command_line_program_test.
TEST_F(SendMode, WithoutSendOrWithoutThePortTheOrdinaryStartFollows) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"port alone", {"port=3"}, "no display"},
      {"port with no device", {"port=12", "send=5"}, "COM12 did not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunProgram(c.args);
    // Both cases end with the same status, so the message is what tells the reasons apart.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
  }
  EXPECT_TRUE(Arrived().empty());
}

TEST_F(SendMode, APortHeldByAnotherProgramIsNotWrittenTo) {
  const int holder = open(controller->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  // flock is advisory: it keeps out only programs that ask for the lock themselves. The test thus
  // relies on schedutil doing so before it writes.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const Outcome outcome = RunProgram({"port=3", "send=5"});
  // The lock has to last until the program has ended; closing the descriptor releases it.
  close(holder);
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.errors.find("did not open"), std::string::npos) << outcome.errors;
  EXPECT_TRUE(Arrived().empty());
}

TEST_F(SendMode, DebugSwitchTracesTheFrameOnStandardError) {
  const Outcome outcome = RunProgram({"/DEBUG", "port=3", "send=5"});
  EXPECT_EQ(outcome.status, 0);
  // The whole output is compared, so any further line on standard error fails the test.
  EXPECT_EQ(outcome.errors, "CDURNOComm::TxD [0x22][007] >> F1 59 00 22 05 00 F2\n");
  // A switch spelt otherwise traces nothing: it is refused, and nothing is sent.
  const Outcome misspelt = RunProgram({"/debugx", "port=3", "send=5"});
  EXPECT_EQ(misspelt.status, 64);
  EXPECT_EQ(misspelt.errors,
            "schedutil: /debugx: not an argument schedutil takes (KEY=VALUE or /debug)\n");
  // Asking for an eighth byte makes the wait run its full two seconds. Seven in total are the
  // first run's frame, so the refused run added none.
  EXPECT_EQ(Arrived(8).size(), 7u);
}

TEST(SendModeProgram, HelpAndVersionStartNothing) {
  const Outcome help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  // The version switch wins even when a port and an entry are given.
  const Outcome version = RunProgram({"--version", "port=1", "send=1"});
  EXPECT_EQ(version.status, 0);
}

TEST(LeadingDecimal, ReadsOptionalSignThenDigits) {
  const struct {
    const char* text;
    int64_t value;
    bool overflow;
  } cases[] = {{"3", 3, false},
               {"+7x", 7, false},
               {"-12", -12, false},
               {"", 0, false},
               {"abc", 0, false},
               {"- 3", 0, false},
               {"2147483647", 2147483647, false},
               {"2147483648", 0x00, true},
               {"-2147483648", -2147483648LL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Reset for each case, so an overflow in one cannot carry over into the next.
    bool overflow = false;
    const int64_t value = LeadingDecimal(c.text, &overflow);
    EXPECT_EQ(overflow, c.overflow);
    // The limits are those of a signed 32-bit number, although the result is 64 bits wide. Past
    // them only the low byte is checked, the part that is sent: 2147483648 is 0x80000000, so 0.
    if (!c.overflow) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(value & 0xFF, c.value);
    }
  }
}
