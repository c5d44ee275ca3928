// SPDX-License-Identifier: MIT
// Upload mode (port=N upload=FILE) through the real program, against the
// simulator's boot loader on a pseudo-terminal, with no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "controller_sim.h"
#include "loop_thread.h"
#include "loopback_server.h"
#include "run_program.h"
#include "ser2net_server.h"
#include "terminal_progress.h"

using namespace std::chrono_literals;

namespace {

constexpr int kExitPortFailed = 3;
constexpr int kExitNoController = 4;
constexpr int kExitBadFile = 5;
constexpr int kExitGivenTogether = 7;
constexpr int kExitRejected = 8;
constexpr int kExitBootLoaderSilent = 9;
constexpr int kExitLineFailed = 10;
constexpr int kExitCommandLine = 64;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image as the boot loader receives it: the file less its end mark.
std::vector<uint8_t> SampleImage() {
  std::vector<uint8_t> file = FileBytes(SAMPLE_FIRMWARE);
  file.pop_back();
  return file;
}

// Where block `n` of the image starts.
uint32_t BlockOffset(const std::vector<uint8_t>& image, int n) {
  uint32_t offset = 0;
  for (int block = 0; block < n; ++block)
    offset += 2 + (uint32_t{image[offset]} << 8 | image[offset + 1]);
  return offset;
}

const std::string kUpload = std::string("upload=") + SAMPLE_FIRMWARE;

class UploadMode : public ::testing::Test {
 protected:
  void StartController(sim::Options options = {}) {
    std::string error;
    controller = sim::ControllerSim::Start(dir.path(), 3, options, &error);
    ASSERT_TRUE(controller) << error;
  }
  // Runs the program and, once the boot loader holds `bytes` of the image,
  // does `meanwhile` to the controller.
  ProgramOutcome RunAndMeanwhile(size_t bytes, const std::function<void()>& meanwhile) {
    ProgramRun run(SCHEDUTIL_EXE, {"port=3", kUpload});
    EXPECT_TRUE(WaitUntil([&] { return controller->FirmwareReceived().size() >= bytes; }, 20s));
    meanwhile();
    return run.Finish(30s);
  }
  TempPortDir dir;
  std::unique_ptr<sim::ControllerSim> controller;
};

TEST_F(UploadMode, TheBootLoaderReceivesTheWholeImageAndTheProgramExitsZero) {
  StartController();
  const ProgramOutcome outcome = RunProgram(SCHEDUTIL_EXE, {"port=3", kUpload});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(controller->FirmwareReceived(), SampleImage());
  // Standard error is no terminal here: no bar is drawn into it.
  EXPECT_EQ(outcome.errors.find('['), std::string::npos) << outcome.errors;
}

// Behind a serial device server, raw and over RFC 2217 (whose escaping of
// 0xFF bytes the image's blocks go through).
TEST_F(UploadMode, AControllerBehindASerialDeviceServerIsUpdatedWithIp) {
  if (FindSer2net().empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps)";
  StartController();
  Ser2netServer server(dir.path(), controller->DevicePath(), "9600n81");
  ASSERT_TRUE(server.Ready());
  for (const LinkTarget& target : {server.Raw(), server.Rfc2217()}) {
    SCOPED_TRACE(TargetText(target));
    ASSERT_TRUE(server.DeviceReleased());
    // The controller restarts into its firmware after the last upload.
    ASSERT_TRUE(WaitUntil([&] { return !controller->InBootLoader(); }));
    const ProgramOutcome outcome = RunProgram(SCHEDUTIL_EXE, {"ip=" + TargetText(target), kUpload});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(controller->FirmwareReceived(), SampleImage());
  }
}

TEST_F(UploadMode, EachFailureHasItsOwnExitStatus) {
  const std::string notFirmware = dir.path() + "/notes.txt";
  std::ofstream(notFirmware) << "not an image\n";
  struct Case {
    const char* name;
    sim::Options options;
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard error
  };
  sim::Options silent;
  silent.faults.silent = true;
  sim::Options rejecting;
  rejecting.faults.bootAnswers = "aa";
  rejecting.faults.bootRejections = 5;
  // Blocks 0 and 1 are taken, block 2 is refused.
  const std::string refusedAt = std::to_string(BlockOffset(SampleImage(), 2));
  const std::vector<Case> cases = {
      {"no such port", {}, {"port=9", kUpload}, kExitPortFailed, "COM9 did not open"},
      {"no port at all", {}, {kUpload}, kExitCommandLine, "upload needs port=N or ip=ADDRESS"},
      {"nothing answers", silent, {"port=3", kUpload}, kExitNoController, "no controller answered"},
      {"not a firmware image",
       {},
       {"port=3", "upload=" + notFirmware},
       kExitBadFile,
       notFirmware + ": the last byte is 0x0A, not the end mark 0x59"},
      {"missing file",
       {},
       {"port=3", "upload=" + dir.path() + "/none.bin"},
       kExitBadFile,
       "/none.bin: the file cannot be read: No such file or directory"},
      {"with export",
       {},
       {"port=3", kUpload, "export=" + dir.path() + "/x.hex"},
       kExitGivenTogether,
       "export= and upload= cannot be given together"},
      {"five rejections in a row",
       rejecting,
       {"port=3", kUpload},
       kExitRejected,
       "schedutil: the boot loader refused the block at byte " + refusedAt +
           " five times in a row\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartController(c.options);
    const ProgramOutcome outcome = RunProgram(SCHEDUTIL_EXE, c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
    controller.reset();
  }
}

TEST_F(UploadMode, ABootLoaderThatFallsSilentEndsTheUploadWithItsStatus) {
  StartController();
  sim::Faults silent;
  silent.silent = true;
  const ProgramOutcome outcome = RunAndMeanwhile(512, [&] { controller->SetFaults(silent); });
  EXPECT_EQ(outcome.status, kExitBootLoaderSilent) << outcome.errors;
  EXPECT_NE(outcome.errors.find("the boot loader did not answer for 10 seconds at byte "),
            std::string::npos)
      << outcome.errors;
}

TEST_F(UploadMode, ALineThatGoesAwayDuringTheUploadEndsItWithItsStatus) {
  StartController();
  const ProgramOutcome outcome = RunAndMeanwhile(512, [&] { controller->HangUp(); });
  EXPECT_EQ(outcome.status, kExitLineFailed) << outcome.errors;
  EXPECT_LT(controller->FirmwareReceived().size(), SampleImage().size());
}

// The simplest serial device server: raw TCP to the simulator's device,
// byte for byte. When its device goes away it resets the connection, as a
// server does whose serial side failed.
void RelayUntilTheDeviceGoes(const LoopbackServer& self, int peer, const std::string& device) {
  const int line = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line < 0) return;
  uint8_t block[1024];
  while (!self.Stopping()) {
    pollfd fds[2] = {{peer, POLLIN, 0}, {line, POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::recv(peer, block, sizeof block, 0);
      if (n <= 0) break;
      if (::write(line, block, static_cast<size_t>(n)) != n) break;
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(line, block, sizeof block);
      if (n > 0 && ::send(peer, block, static_cast<size_t>(n), MSG_NOSIGNAL) == n) continue;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      // A linger of zero turns the close that follows into a reset.
      const linger reset{1, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      break;
    }
  }
  ::close(line);
}

// The line goes away while the program waits for the boot loader's answer to
// a block: the upload must end at once as a failed line (exit 10), not after
// the boot loader's silence has run its ten seconds (exit 9).
TEST_F(UploadMode, ALineThatGoesAwayWhileAnAnswerIsAwaitedEndsTheUploadAtOnce) {
  sim::Options options;
  options.faults.bootAnswers = "aah";
  enum class Way { kPort, kServerResets, kSer2netCloses };
  for (const Way way : {Way::kPort, Way::kServerResets, Way::kSer2netCloses}) {
    SCOPED_TRACE(way == Way::kPort           ? "the port's device vanishes"
                 : way == Way::kServerResets ? "a server that resets the connection"
                                             : "ser2net closes the connection");
    if (way == Way::kSer2netCloses && FindSer2net().empty()) {
      std::printf("ser2net is not installed (scripts/install-deps): its row is left out\n");
      continue;
    }
    StartController(options);
    std::unique_ptr<LoopbackServer> relay;
    std::unique_ptr<Ser2netServer> ser2net;
    std::string target = "port=3";
    if (way == Way::kServerResets) {
      const std::string device = controller->DevicePath();
      relay = std::make_unique<LoopbackServer>([device](const LoopbackServer& self, int peer) {
        RelayUntilTheDeviceGoes(self, peer, device);
      });
      ASSERT_NE(relay->port(), 0);
      target = "ip=127.0.0.1:" + std::to_string(relay->port());
    } else if (way == Way::kSer2netCloses) {
      ser2net = std::make_unique<Ser2netServer>(dir.path(), controller->DevicePath(), "9600n81");
      ASSERT_TRUE(ser2net->Ready());
      target = "ip=" + TargetText(ser2net->Raw());
    }
    const auto started = std::chrono::steady_clock::now();
    ProgramRun run(SCHEDUTIL_EXE, {target, kUpload});
    // Well short of the ten seconds of silence that end an upload otherwise.
    const ProgramOutcome outcome = run.Finish(8s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.status, kExitLineFailed) << outcome.errors;
    // The sample's blocks are 256 bytes each: two answered, the third taken
    // and never answered.
    EXPECT_TRUE(outcome.errors.find("the connection to the controller ended at byte 512\n") !=
                    std::string::npos ||
                outcome.errors.find("the port did not take the block at byte 512\n") !=
                    std::string::npos)
        << outcome.errors;
    EXPECT_LT(took, 8s);
    const std::vector<uint8_t> image = SampleImage();
    EXPECT_EQ(controller->FirmwareReceived(),
              std::vector<uint8_t>(image.begin(), image.begin() + 768));
    relay.reset();
    ser2net.reset();
    controller.reset();
  }
}

TEST_F(UploadMode, OnATerminalTheBarIsRedrawnInPlaceUpToTheWholeImage) {
  StartController();
  // script(1) gives the program a terminal for its standard error.
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY script -qec \"stty cols 60; '" SCHEDUTIL_EXE "' port=3 '" +
      kUpload + "'\" /dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char chunk[512];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  const uint64_t total = SampleImage().size();
  EXPECT_NE(text.find("\r" + ProgressBarLine(total / 2, total, 60)), std::string::npos) << text;
  EXPECT_NE(text.find("\r" + ProgressBarLine(total, total, 60)), std::string::npos) << text;
  EXPECT_NE(text.find("firmware updated"), std::string::npos) << text;
}

// A firmware file far larger than any controller holds is refused before it
// is read, in words, even where memory is scarce.
TEST_F(UploadMode, AFileAboveTheSizeCapIsRefusedAtOnceWithTheReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  StartController();
  // Sparse: 2 GiB by its size, nothing on the disk.
  const std::string huge = dir.path() + "/huge.bin";
  const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
  close(fd);
  struct Case {
    const char* name;
    const char* limit;  // for ulimit -v, in KiB
  };
  const Case cases[] = {{"no memory limit", "unlimited"}, {"512 MiB of address space", "524288"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is set in the child's shell, which then becomes the program.
    ProgramRun run("/bin/sh", {"-c", std::string("ulimit -v ") + c.limit + " && exec \"$0\" \"$@\"",
                               SCHEDUTIL_EXE, "port=3", "upload=" + huge});
    // It needs a few milliseconds; 10 s only catch a read of the whole file.
    const ProgramOutcome outcome = run.Finish(10s);
    EXPECT_EQ(outcome.status, kExitBadFile) << outcome.errors;
    EXPECT_NE(outcome.errors.find("2147483648 bytes"), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("at most 1048576 bytes"), std::string::npos) << outcome.errors;
    EXPECT_EQ(controller->BytesReceived().size(), 0u);
  }
}

TEST(ProgressBarLine, FitsTheTerminalAndShowsTheFigures) {
  struct Case {
    uint64_t done, total;
    int columns;
    const char* line;
  };
  const Case cases[] = {
      {0, 4096, 40, "[..............]    0%     0/4096 bytes"},
      {2048, 4096, 40, "[#######.......]   50%  2048/4096 bytes"},
      {4096, 4096, 40, "[##############]  100%  4096/4096 bytes"},
      {5000, 4096, 40, "[##############]  100%  4096/4096 bytes"},  // never past the end
      {10, 0, 40, "[....................]    0%  0/0 bytes"},
      {2048, 4096, 30, " 50%  2048/4096 bytes"},  // too narrow for a bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = ProgressBarLine(c.done, c.total, c.columns);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(line.size(), static_cast<size_t>(c.columns));
  }
}

}  // namespace
