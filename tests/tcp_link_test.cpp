// SPDX-License-Identifier: MIT
// The link over TCP against fake servers on the loopback address: one that
// hangs up at once, one that never answers, one that answers garbage, and
// none at all. Each must end as the same case ends on a serial port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "frames.h"
#include "link_harness.h"
#include "link_timing.h"
#include "loopback_server.h"
#include "tcp_device.h"
#include "telnet_codec.h"
#include "worker_reaper.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

const Bytes kProbe = {0xF1, 0x59, 0x00, 0x20, 0x79, 0xF2};

// A server on 127.0.0.1 and an ephemeral port that takes one connection and
// then behaves as told.
class FakeServer {
 public:
  enum class Mode { kCloseAfterAccept, kStall, kGarbage };

  explicit FakeServer(Mode mode) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    ::pipe(stop_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    if (thread_.joinable()) {
      ::write(stop_[1], "x", 1);
      thread_.join();
      ::close(stop_[0]);
      ::close(stop_[1]);
    }
    ::close(listener_);
  }

  uint16_t port() const { return port_; }
  LinkTarget Target() const { return LinkTarget{0, "127.0.0.1", port_, false}; }
  Bytes Received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }

 private:
  // Waits for `fd` or the stop; false on the stop.
  bool WaitFor(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
  }

  void Serve() {
    if (!WaitFor(listener_)) return;
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    if (mode_ == Mode::kCloseAfterAccept) {
      ::close(peer);
      WaitFor(-1);
      return;
    }
    uint8_t block[256];
    while (WaitFor(peer)) {
      const ssize_t n = ::read(peer, block, sizeof block);
      if (n <= 0) break;
      {
        std::lock_guard<std::mutex> hold(lock_);
        received_.insert(received_.end(), block, block + n);
      }
      if (mode_ == Mode::kGarbage) {
        // Bytes that are no frame, a start byte without its end among them.
        static const uint8_t kGarbage[] = {0x00, 0x13, 0xF1, 0x37, 0xAA, 0x55, 0xFF, 0x0D, 0x0A};
        ::write(peer, kGarbage, sizeof kGarbage);
      }
    }
    ::close(peer);
  }

  const Mode mode_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex lock_;
  Bytes received_;
};

class TcpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    LinkTiming timing;
    timing.replyTimeoutMs = 300;
    SetTiming(timing);
  }
  void TearDown() override {
    SetTiming(LinkTiming{});
    EXPECT_TRUE(WaitUntil([] {
      JoinFinishedWorkers();
      return LiveWorkerCount() == 0;
    }));
  }
};

}  // namespace

TEST_F(TcpLink, AServerThatHangsUpReadsAsAHangUpAndSilenceAsNothing) {
  for (const auto mode : {FakeServer::Mode::kCloseAfterAccept, FakeServer::Mode::kStall}) {
    const bool closes = mode == FakeServer::Mode::kCloseAfterAccept;
    SCOPED_TRACE(closes ? "server closes" : "server stays silent");
    FakeServer server(mode);
    ASSERT_NE(server.port(), 0);
    TcpDevice device;
    ASSERT_TRUE(device.Open(server.Target(), -1, 2s)) << device.error();
    uint8_t buffer[64];
    size_t got = 0;
    if (closes) {
      EXPECT_NE(WaitReadable(device.fd(), -1) & POLLIN, 0);
    }
    const auto expected =
        closes ? LinkDevice::ReadStatus::kHangUp : LinkDevice::ReadStatus::kNothing;
    EXPECT_EQ(device.ReadAvailable(buffer, sizeof buffer, &got), expected);
    EXPECT_EQ(got, 0u);
  }
}

TEST_F(TcpLink, AServerThatHangsUpIsAnUnpluggedController) {
  FakeServer server(FakeServer::Mode::kCloseAfterAccept);
  ASSERT_NE(server.port(), 0);
  LinkHarness h;
  ASSERT_EQ(h.Open(server.Target()), SerialLink::kOpened);
  // As on a vanished serial device: the command's reply time-out ends it.
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  EXPECT_EQ(h.Timeouts()[0].message.lParam, 0x40);
  h.Run([](ControllerProtocol& c) { EXPECT_FALSE(c.link->IsOpen()); });
  EXPECT_TRUE(h.Decoded().empty());
}

TEST_F(TcpLink, AServerThatNeverAnswersGivesOneReplyTimeout) {
  FakeServer server(FakeServer::Mode::kStall);
  ASSERT_NE(server.port(), 0);
  LinkHarness h;
  ASSERT_EQ(h.Open(server.Target()), SerialLink::kOpened);
  const auto sent = std::chrono::steady_clock::now();
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  EXPECT_GE(h.Timeouts()[0].time - sent, 300ms);
  EXPECT_EQ(h.Timeouts()[0].message.lParam, 0x40);
  // The frame went out as it is: raw TCP adds nothing.
  EXPECT_EQ(server.Received(), kProbe);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(h.Timeouts().size(), 1u);
}

TEST_F(TcpLink, GarbageIsSkippedAndTheReplyTimeOutStillComes) {
  FakeServer server(FakeServer::Mode::kGarbage);
  ASSERT_NE(server.port(), 0);
  LinkHarness h;
  ASSERT_EQ(h.Open(server.Target()), SerialLink::kOpened);
  h.Run([](ControllerProtocol& c) { c.SendProbe(); });
  ASSERT_TRUE(WaitUntil([&] { return !h.Timeouts().empty(); }));
  EXPECT_EQ(h.Timeouts()[0].message.lParam, 0x40);
  EXPECT_GT(h.CountDecoded(0), 0u) << "the garbage came through as skipped bytes";
  EXPECT_EQ(h.Decoded().size(), h.CountDecoded(0)) << "and as nothing else";
}

TEST_F(TcpLink, ATargetThatDoesNotOpenSaysWhereAndWhy) {
  // A port that was just free on loopback: nobody listens there now.
  uint16_t closedPort = 0;
  {
    FakeServer gone(FakeServer::Mode::kStall);
    closedPort = gone.port();
  }
  // A listener whose queue one waiting connection fills: the kernel drops
  // the next caller's SYN, so that connect neither succeeds nor fails.
  const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(full, 0), 0);
  ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const uint16_t fullPort = ntohs(address.sin_port);
  LinkTiming timing = Timing();
  timing.connectTimeoutMs = 200;
  SetTiming(timing);

  const struct {
    const char* name;
    LinkTarget target;
    std::string where, why;
  } cases[] = {
      {"no answer to the call",
       {0, "127.0.0.1", fullPort, false},
       "127.0.0.1:" + std::to_string(fullPort),
       "timed out after 200 ms"},
      {"refused",
       {0, "127.0.0.1", closedPort, false},
       "127.0.0.1:" + std::to_string(closedPort),
       "refused"},
      {"refused over rfc2217",
       {0, "127.0.0.1", closedPort, true},
       "127.0.0.1:" + std::to_string(closedPort),
       "refused"},
      {"no such name",
       {0, "no-such-host.invalid", 4001, false},
       "no-such-host.invalid:4001",
       "name not resolved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerLink link;
    link.SetTarget(c.target);
    EXPECT_EQ(link.OpenPort(nullptr), SerialLink::kCannotOpen);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_NE(link.lastError().find(c.where), std::string::npos) << link.lastError();
    EXPECT_NE(link.lastError().find(c.why), std::string::npos) << link.lastError();
    EXPECT_FALSE(link.lastOpenDenied());
    link.ClosePort();
  }
  EXPECT_EQ(LiveWorkerCount(), 0);
  ::close(waiting);
  ::close(full);
}

// A server that speaks the com-port option answers the four settings with
// its own mix of answers and notifications; each answer must be matched to
// its command, so that no setting goes unchecked.
TEST_F(TcpLink, EachSettingsAnswerIsMatchedToItsCommand) {
  using telnet::kSb;
  using telnet::kSe;
  const auto answer = [](uint8_t code, const Bytes& value) {
    Bytes out = {0xFF, kSb, telnet::kOptionComPort, code};
    for (uint8_t byte : value) out.push_back(byte);
    out.push_back(0xFF);
    out.push_back(kSe);
    return out;
  };
  const Bytes speed = answer(101, {0x00, 0x00, 0x25, 0x80}), size = answer(102, {8}),
              parity = answer(103, {1}), stop = answer(104, {1});
  const Bytes lineState = answer(106, {0x60}), modemState = answer(107, {0x30});
  const Bytes twoStopBits = answer(104, {2}), sevenBits = answer(102, {7});
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  // Each burst is sent on its own, a moment after the one before, as a
  // server's notifications and answers come in separate reads.
  const struct {
    const char* name;
    std::vector<Bytes> bursts;
    bool applied;
  } cases[] = {
      {"the four answers as asked", {joined({speed, size, parity, stop})}, true},
      {"four notifications, then the stop size refused",
       {joined({lineState, modemState, lineState, modemState}),
        joined({speed, size, parity, twoStopBits})},
       false},
      {"notifications between the answers, the data size refused",
       {speed, modemState, lineState, joined({parity, stop}), sevenBits},
       false},
      {"in another order, with notifications, all as asked",
       {stop, modemState, parity, lineState, size, speed},
       true},
  };
  const Bytes settings = telnet::LineSettingsCommands(LineSettings{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](const LoopbackServer& self, int peer) {
      // The greeting (nine bytes), then the four commands; the bursts follow.
      self.ReadUntil(peer, [&](const Bytes& got) { return got.size() >= 9 + settings.size(); });
      for (const Bytes& burst : c.bursts) {
        ::send(peer, burst.data(), burst.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(30ms);
      }
      self.WaitReadable(peer, 5000);
    });
    ASSERT_NE(server.port(), 0);
    TcpDevice device;
    ASSERT_TRUE(device.Open(LinkTarget{0, "127.0.0.1", server.port(), true}, -1, 2s))
        << device.error();
    EXPECT_EQ(device.Apply(LineSettings{}), c.applied) << device.error();
    if (!c.applied) {
      EXPECT_NE(device.error().find("refused the line settings"), std::string::npos)
          << device.error();
    }
  }
}

// A server that closes or resets the connection after a reply: the reply is
// handled first, then the line-gone notice comes, once, and the link says
// so from then on.
TEST_F(TcpLink, AServerThatHangsUpIsToldOnceAfterItsLastReply) {
  Bytes ident(frames::kIdentLength, 0);
  frames::BuildFrame(ident.data(), 0x01, frames::kReplyIdent, Bytes(24, 0x41).data(), 24);
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    LoopbackServer server([&](const LoopbackServer& self, int peer) {
      self.ReadUntil(peer, [](const Bytes& got) { return got.size() >= kProbe.size(); });
      ::send(peer, ident.data(), ident.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(50ms);
      if (reset) {
        const linger now{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      }
    });
    ASSERT_NE(server.port(), 0);
    LinkHarness h;
    ASSERT_EQ(h.Open(LinkTarget{0, "127.0.0.1", server.port(), false}), SerialLink::kOpened);
    h.Run([](ControllerProtocol& c) {
      c.SendProbe();
      EXPECT_FALSE(c.link->LineGone());
    });
    ASSERT_TRUE(WaitUntil([&] { return !h.LinesGone().empty(); }));
    ASSERT_EQ(h.CountDecoded(0x40), 1u);
    EXPECT_LE(h.Decoded()[0].time, h.LinesGone()[0].time);
    h.Run([](ControllerProtocol& c) { EXPECT_TRUE(c.link->LineGone()); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(h.LinesGone().size(), 1u);
    EXPECT_TRUE(h.Timeouts().empty());
  }
}
