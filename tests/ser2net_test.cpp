// SPDX-License-Identifier: MIT
// The link over a real serial device server: Debian's ser2net on the
// loopback address bridges TCP to the simulator's pseudo-terminal, raw and
// with the telnet com-port option. The test starts and stops ser2net itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "controller_sim.h"
#include "intel_hex.h"
#include "link_harness.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "settings_image.h"
#include "worker_reaper.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

// The tests connect by TCP, so this port number serves only to start the simulator.
constexpr int kCom = 6;

// Opens the terminal a second time just to read its settings. They belong to the terminal and not
// to a descriptor, so this shows what ser2net has set. A failure gives B0, which matches neither
// speed the test expects.
speed_t DeviceSpeed(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  const bool read = fd >= 0 && tcgetattr(fd, &settings) == 0;
  if (fd >= 0) ::close(fd);
  return read ? cfgetospeed(&settings) : B0;
}

class OverSer2net : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindSer2net().empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps)";
    std::string error;
    sim_ = sim::ControllerSim::Start(dir_.path(), kCom, sim::Options{}, &error);
    ASSERT_TRUE(sim_) << error;
  }
  void TearDown() override {
    // The server goes first, since it holds the simulator's device. Each poll then joins finished
    // workers before it reads the count. This also runs after a skipped SetUp, where server_ is
    // null and reset does nothing.
    server_.reset();
    EXPECT_TRUE(WaitUntil([] {
      JoinFinishedWorkers();
      return LiveWorkerCount() == 0;
    }));
  }
  // Starts ser2net with its port at `lineSettings`.
  void StartServer(const std::string& lineSettings = "9600n81") {
    server_ = std::make_unique<Ser2netServer>(dir_.path(), sim_->DevicePath(), lineSettings);
    ASSERT_TRUE(server_->Ready()) << "ser2net did not start listening";
  }

  // Members are destroyed in reverse order: server, then simulator, then the directory both were
  // given.
  TempPortDir dir_;
  std::unique_ptr<sim::ControllerSim> sim_;
  std::unique_ptr<Ser2netServer> server_;
};

}  // namespace

TEST_F(OverSer2net, ReadsAndWritesARecordRawAndOverRfc2217) {
  // ser2net's port starts at 1200 bit/s: only the com-port option moves it.
  StartServer("1200n81");
  const struct {
    const char* name;
    LinkTarget target;
    speed_t speedWhileConnected;
  } cases[] = {
      {"raw: the server's own settings stand", server_->Raw(), B1200},
      {"rfc2217: 9600 8N1 set through the server", server_->Rfc2217(), B9600},
  };
  // Each case takes an entry of its own, 5 and then 6, so the second never reads a record the
  // first has changed.
  uint8_t entry = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->DeviceReleased());
    LinkHarness h;
    ASSERT_EQ(h.Open(c.target), SerialLink::kOpened) << h.controller.link->lastError();
    h.Run([](ControllerProtocol& c) { c.SendProbe(); });
    // The answer shows that bytes pass both ways, so the speed is read with the connection fully
    // set up. Inside these lambdas c is the protocol and hides the case of the same name.
    ASSERT_TRUE(h.WaitForDecoded(0x40));
    EXPECT_EQ(DeviceSpeed(sim_->DevicePath()), c.speedWhileConnected);

    h.Run([&](ControllerProtocol& c) { c.SendReadEntry(entry); });
    ASSERT_TRUE(h.WaitForDecoded('J'));
    // Entries count from 1 and schedules from 0: entry 5 is schedules[4].
    h.Run([&](ControllerProtocol& c) {
      EXPECT_EQ(0, std::memcmp(c.schedules[entry - 1].bytes, sim_->Record(entry).bytes,
                               kScheduleRecordSize));
    });

    // Bytes of 0xFF in a frame: the telnet layer must double them on the way.
    h.Run([&](ControllerProtocol& c) {
      ScheduleRecord& record = c.schedules[entry - 1];
      record.bytes[20] = 0xFF;
      record.bytes[21] = 0x7E;
      record.bytes[22] = 0xFF;
      // Sends three bytes from offset 20, which are exactly the ones changed above.
      c.SendWriteEntry(entry, 20, 3);
    });
    ASSERT_TRUE(h.WaitForDecoded('H'));
    const ScheduleRecord written = sim_->Record(entry);
    EXPECT_EQ(Bytes(written.bytes + 20, written.bytes + 23), (Bytes{0xFF, 0x7E, 0xFF}));
    ++entry;
  }
}

TEST_F(OverSer2net, ScriptedCommandsTakeIp) {
  StartServer();
  const auto address = [](const LinkTarget& target) {
    return std::string(target.rfc2217 ? "rfc2217://" : "") +
           "127.0.0.1:" + std::to_string(target.tcpPort);
  };

  // The byte before 0xF2 is the checksum: 0x59 + 0x00 + 0x22 + 0x05 = 0x80, whose low seven bits
  // are 0x00.
  const Bytes runFive = {0xF1, 0x59, 0x00, 0x22, 0x05, 0x00, 0xF2};
  for (const LinkTarget& target : {server_->Raw(), server_->Rfc2217()}) {
    SCOPED_TRACE(address(target));
    ASSERT_TRUE(server_->DeviceReleased());
    // The simulator's log keeps growing over both passes, so only what follows this point is
    // compared.
    const size_t before = sim_->BytesReceived().size();
    const ProgramOutcome sent = RunProgram(SCHEDUTIL_EXE, {"ip=" + address(target), "send=5"});
    EXPECT_EQ(sent.status, 0) << sent.errors;
    // The program may exit before its bytes have crossed the server. The wait accepts extra bytes,
    // and the comparison below then rejects them.
    ASSERT_TRUE(WaitUntil([&] { return sim_->BytesReceived().size() >= before + runFive.size(); }));
    const Bytes all = sim_->BytesReceived();
    EXPECT_EQ(Bytes(all.begin() + before, all.end()), runFive);

    ASSERT_TRUE(server_->DeviceReleased());
    const std::string file = dir_.path() + "/backup.hex";
    // A port number is given as well, and the export must still come from the TCP target.
    const ProgramOutcome exported =
        RunProgram(SCHEDUTIL_EXE, {"ip=" + address(target), "port=99", "export=" + file});
    EXPECT_EQ(exported.status, 0) << exported.errors;
    std::vector<ScheduleRecord> records;
    for (int k = 1; k <= kScheduleCount; ++k) records.push_back(sim_->Record(k));
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, WriteIntelHex(SettingsImageOf(std::span<const ScheduleRecord, kScheduleCount>(
                        records.data(), kScheduleCount))));
    // Removed so that the second pass cannot compare a file left by the first.
    fs::remove(file);
  }

  // A server nobody runs: the message names the address and the reason.
  const uint16_t nobody = FreeLoopbackPort();
  const ProgramOutcome refused =
      RunProgram(SCHEDUTIL_EXE,
                 {"ip=127.0.0.1:" + std::to_string(nobody), "export=" + dir_.path() + "/x.hex"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.errors.find("127.0.0.1:" + std::to_string(nobody)), std::string::npos)
      << refused.errors;
  EXPECT_NE(refused.errors.find("refused"), std::string::npos) << refused.errors;
}
