// SPDX-License-Identifier: MIT
// The real program against lines that misbehave without end: serial device
// servers on the loopback address that flood, or never finish what they
// start, and a serial port that spews noise. Whatever the other end does,
// the scripted export must end with "no controller" within about twice the
// reply time and within a fixed amount of memory, and the window must stop
// on SIGTERM within a second while the line misbehaves.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "controller_sim.h"
#include "link_timing.h"
#include "loop_thread.h"
#include "loopback_server.h"
#include "pseudo_terminal.h"
#include "run_program.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr int kExitNoController = 4;
constexpr int kCom = 5;
// The program's reply time-out, as it runs without a test's timing.
const std::chrono::milliseconds kReplyTime{LinkTiming{}.replyTimeoutMs};
// What a scripted export holds at most, whatever comes in. It needs about
// 17 MiB; a queue that follows a flood passes this within a second.
constexpr long kMemoryBoundKb = 64 * 1024;
// The window with its toolkit needs about 40 MiB.
constexpr long kWindowMemoryBoundKb = 160 * 1024;

// Under a sanitizer its own bookkeeping swamps what the program holds
// (AddressSanitizer keeps freed memory in quarantine, up to 256 MiB), so
// the resident size measures nothing there; the other bounds still hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif
#else
constexpr bool kMemoryMeasurable = true;
#endif

void ExpectMemoryWithin(long peakKb, long boundKb) {
  if (!kMemoryMeasurable) {
    std::printf("built with a sanitizer: the peak of %ld KiB is not held to %ld KiB\n", peakKb,
                boundKb);
    return;
  }
  EXPECT_LE(peakKb, boundKb);
}

long long Milliseconds(std::chrono::steady_clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

Bytes Repeated(std::initializer_list<uint8_t> piece, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), piece);
  return out;
}

Bytes RandomBytes(size_t n) {
  std::mt19937 random(19);
  Bytes out(n);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(random());
  return out;
}

enum class Line { kRaw, kRfc2217, kSerial };

struct Misbehaviour {
  const char* name;
  Line line;
  Bytes flood;    // sent again and again from the start
  bool readsToo;  // false: the server never reads what it is sent
};

void PrintTo(const Misbehaviour& m, std::ostream* out) { *out << m.name; }

const Misbehaviour kMisbehaviours[] = {
    {"raw_garbage_flood", Line::kRaw, RandomBytes(1 << 16), true},
    // IAC SB COM-PORT and then never IAC SE.
    {"subnegotiation_without_end", Line::kRfc2217,
     [] {
       Bytes b = {0xFF, 0xFA, 44};
       b.resize(1 << 16, 0x41);
       return b;
     }(),
     true},
    // NOTIFY-LINESTATE and NOTIFY-MODEMSTATE, over and over.
    {"endless_com_port_notifications", Line::kRfc2217,
     Repeated({0xFF, 0xFA, 44, 106, 0x60, 0xFF, 0xF0, 0xFF, 0xFA, 44, 107, 0x30, 0xFF, 0xF0}, 2048),
     true},
    {"endless_nops", Line::kRfc2217, Repeated({0xFF, 0xF1}, 1 << 15), true},
    // DO TERMINAL-TYPE, over and over, to a client whose answers nobody reads.
    {"do_unknown_option_never_reading", Line::kRfc2217, Repeated({0xFF, 0xFD, 24}, 1 << 14), false},
    {"serial_noise_at_full_speed", Line::kSerial, RandomBytes(1 << 16), true},
};

// A pseudo-terminal in the port directory as COM<kCom>, whose other end
// spews `noise` as fast as the program takes it and drops what it is sent.
class NoisyPort {
 public:
  NoisyPort(const std::string& portDir, Bytes noise) : noise_(std::move(noise)) {
    std::string error;
    pty_ = sim::PseudoTerminal::Open(&error);
    if (!pty_ || !sim::CreatePortLink(portDir, kCom, pty_->SlavePath(), &link_, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    writer_ = std::thread([this] { Spew(); });
  }
  ~NoisyPort() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    if (!link_.empty()) sim::RemovePortLink(link_, pty_->SlavePath());
  }
  // The program has written to the port: it has opened it.
  bool Heard() const { return heard_; }

 private:
  void Spew() {
    const int master = pty_->MasterFd();
    size_t at = 0;
    uint8_t sink[4096];
    while (!stop_) {
      pollfd fd = {master, POLLIN | POLLOUT, 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      if (fd.revents & POLLIN) {
        if (::read(master, sink, sizeof sink) > 0) heard_ = true;
      }
      if (fd.revents & POLLOUT) {
        const ssize_t n = ::write(master, noise_.data() + at, noise_.size() - at);
        if (n > 0) at = (at + static_cast<size_t>(n)) % noise_.size();
      }
    }
  }

  const Bytes noise_;
  std::unique_ptr<sim::PseudoTerminal> pty_;
  std::string link_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> heard_{false};
  std::thread writer_;
};

class HostileLine : public ::testing::TestWithParam<Misbehaviour> {
 protected:
  void SetUp() override {
    const Misbehaviour& m = GetParam();
    if (m.line == Line::kSerial) {
      port_ = std::make_unique<NoisyPort>(ports_.path(), m.flood);
      target_ = "port=" + std::to_string(kCom);
      return;
    }
    server_ = std::make_unique<LoopbackServer>(
        [m](const LoopbackServer& server, int peer) { server.Flood(peer, m.flood, m.readsToo); });
    ASSERT_NE(server_->port(), 0);
    target_ = std::string("ip=") + (m.line == Line::kRfc2217 ? "rfc2217://" : "") +
              "127.0.0.1:" + std::to_string(server_->port());
  }
  void TearDown() override {
    server_.reset();
    port_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  // The program has reached the line: the server took its call, or the
  // port heard from it.
  bool Reached(int connectionsBefore) const {
    return WaitUntil([&] {
      return server_ ? server_->connectionsAccepted() > connectionsBefore : port_->Heard();
    });
  }

  TempPortDir ports_;
  std::string data_ = [] {
    char pattern[] = "/tmp/schedutil-hostile-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  std::string target_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<NoisyPort> port_;
};

}  // namespace

TEST_P(HostileLine, TheScriptedExportEndsWithNoControllerWithinBounds) {
  const std::string file = data_ + "/export.hex";
  const auto started = std::chrono::steady_clock::now();
  ProgramRun run(SCHEDUTIL_EXE, {target_, "export=" + file});
  // Twice the reply time, and a little for the program's start.
  const ProgramOutcome outcome = run.Finish(2 * kReplyTime + 500ms);
  const auto took = std::chrono::steady_clock::now() - started;
  std::printf("export against %s: exit %d after %lld ms, peak %ld KiB\n", GetParam().name,
              outcome.status, Milliseconds(took), outcome.peakResidentKb);
  EXPECT_EQ(outcome.status, kExitNoController) << outcome.errors;
  EXPECT_NE(outcome.errors.find("no controller answered"), std::string::npos) << outcome.errors;
  EXPECT_LE(took, 2 * kReplyTime + 500ms);
  ExpectMemoryWithin(outcome.peakResidentKb, kMemoryBoundKb);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_P(HostileLine, TheWindowStopsOnSigtermWithinASecond) {
  const int before = server_ ? server_->connectionsAccepted() : 0;
  ProgramRun run(SCHEDUTIL_EXE, {target_},
                 {"QT_QPA_PLATFORM=offscreen", "SCHEDUTIL_DATA_DIR=" + data_,
                  "SCHEDUTIL_SETTINGS=" + data_ + "/settings.ini"});
  ASSERT_TRUE(Reached(before));
  // Past the probe's reply time: a line that hung the window's thread in
  // what follows a missing reply has done so by now.
  std::this_thread::sleep_for(kReplyTime + 500ms);
  ASSERT_TRUE(run.Running());
  const auto signalled = std::chrono::steady_clock::now();
  run.Signal(SIGTERM);
  const ProgramOutcome outcome = run.Finish(1s);
  const auto took = std::chrono::steady_clock::now() - signalled;
  std::printf("window against %s: exit %d %lld ms after SIGTERM, peak %ld KiB\n", GetParam().name,
              outcome.status, Milliseconds(took), outcome.peakResidentKb);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_LE(took, 1s);
  ExpectMemoryWithin(outcome.peakResidentKb, kWindowMemoryBoundKb);
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileLine, ::testing::ValuesIn(kMisbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

// A controller on a line that also carries noise: two thousand foreign bytes
// before each of its 41 replies. Skipping them must cost little; at a step
// and a pause per byte it took well over a minute.
TEST(NoisyLine, AnExportThroughNoiseEndsSoon) {
  TempPortDir ports;
  sim::Options options;
  options.faults.garbageBeforeReply = 2000;
  std::string error;
  auto controller = sim::ControllerSim::Start(ports.path(), kCom, options, &error);
  ASSERT_TRUE(controller) << error;
  char pattern[] = "/tmp/schedutil-noisy-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const auto started = std::chrono::steady_clock::now();
  const std::string file = folder + "/export.hex";
  ProgramRun run(SCHEDUTIL_EXE, {"port=" + std::to_string(kCom), "export=" + file});
  // It needs about a second.
  const ProgramOutcome outcome = run.Finish(10s);
  const auto took = std::chrono::steady_clock::now() - started;
  std::printf("export through %zu bytes of noise: exit %d after %lld ms\n",
              41 * options.faults.garbageBeforeReply, outcome.status, Milliseconds(took));
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove_all(folder);
}
