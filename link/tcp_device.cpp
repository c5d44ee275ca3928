// SPDX-License-Identifier: MIT
#include "tcp_device.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "debug_trace.h"

namespace {

using Clock = std::chrono::steady_clock;

bool IsConnectionGone(int err) {
  return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ETIMEDOUT ||
         err == EHOSTUNREACH || err == ENETUNREACH || err == EBADF;
}

}  // namespace

bool TcpDevice::Open(const LinkTarget& target, int wakeFd, std::chrono::milliseconds connectLimit) {
  Close();
  error_.clear();
  name_ = TargetText(LinkTarget{0, target.host, target.tcpPort, false});
  rfc2217_ = target.rfc2217;
  decoder_ = telnet::Decoder{};
  pendingAnswers_.clear();
  wakeFd_ = wakeFd;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(target.tcpPort);
  const int resolved = getaddrinfo(target.host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    error_ = name_ + ": name not resolved (" +
             (resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved)) + ")";
    return false;
  }
  std::string why;
  for (addrinfo* address = found; address && fd_ < 0; address = address->ai_next)
    ConnectTo(*address, wakeFd, connectLimit, &why);
  freeaddrinfo(found);
  if (fd_ < 0) {
    error_ = name_ + ": " + why;
    return false;
  }
  // Frames are a few bytes each and wait for their answer: send at once.
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (rfc2217_) {
    const auto greeting = decoder_.Greeting();
    std::lock_guard<std::mutex> hold(writeLock_);
    const auto deadline = Clock::now() + connectLimit;
    if (SendLocked(greeting.data(), greeting.size(), deadline, wakeFd) != greeting.size()) {
      error_ = name_ + ": the server took no telnet greeting";
      Close();
      return false;
    }
  }
  awaitSettingsAnswers_ = rfc2217_;
  return true;
}

bool TcpDevice::ConnectTo(const addrinfo& address, int wakeFd, std::chrono::milliseconds limit,
                          std::string* why) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  int err = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS || err == EINTR) {
      const auto deadline = Clock::now() + limit;
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
      for (;;) {
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
          err = ETIMEDOUT;
          *why = "timed out after " + std::to_string(limit.count()) + " ms";
        } else if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
          err = ECANCELED;
          *why = "cancelled";
        } else {
          socklen_t length = sizeof err;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
          if (err != 0) *why = std::strerror(err);
        }
        break;
      }
    } else {
      *why = std::strerror(err);
    }
  }
  if (err != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool TcpDevice::Apply(const LineSettings& settings) {
  if (fd_ < 0) return false;
  if (!rfc2217_) return true;
  const auto commands = telnet::LineSettingsCommands(settings);
  const auto deadline = Clock::now() + kSettingsAnswerLimit;
  // What the server said before these commands answers none of them.
  decoder_.TakeComPortReplies();
  {
    std::lock_guard<std::mutex> hold(writeLock_);
    if (!FlushAnswersLocked(deadline, wakeFd_) ||
        SendLocked(commands.data(), commands.size(), deadline, wakeFd_) != commands.size()) {
      error_ = name_ + ": the server took no line settings";
      return false;
    }
  }
  if (!awaitSettingsAnswers_) return true;
  awaitSettingsAnswers_ = false;

  // Right after connecting nobody else reads yet: collect the answers here.
  // Data that comes meanwhile predates any command of ours and is dropped.
  telnet::SettingsAnswers answers(settings);
  std::string said;  // a server that turns us away may say why in plain text
  uint8_t block[256];
  while (!answers.Complete() && !answers.Refused() && !decoder_.comPortRefused()) {
    const int wait = MillisecondsUntil(deadline);
    if (wait == 0) break;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (wakeFd_ >= 0 && (fds[1].revents & POLLIN)) {
      error_ = name_ + ": cancelled while the line was set";
      return false;
    }
    size_t got = 0;
    const ReadStatus status = ReadDecoded(block, sizeof block, &got);
    for (size_t i = 0; i < got && said.size() < 80; ++i)
      if (block[i] >= 0x20 && block[i] < 0x7F) said += static_cast<char>(block[i]);
    if (status == ReadStatus::kHangUp) {
      error_ = name_ + ": the server closed the connection while the line was set";
      if (!said.empty()) error_ += " (it said \"" + said + "\")";
      return false;
    }
    answers.Take(decoder_.TakeComPortReplies());
  }
  // Nobody reads them later: the list starts empty for the next look.
  decoder_.TakeComPortReplies();
  if (answers.Refused()) {
    error_ = name_ + ": the server refused the line settings";
    return false;
  }
  // A server that refused the option or left a setting unanswered is taken
  // as it is: its port is set up on its side.
  return true;
}

void TcpDevice::Purge() {
  // What waits now, not what keeps coming: a server that floods would keep a
  // loop that reads until nothing is left reading for good.
  int waiting = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  size_t left = std::min(static_cast<size_t>(waiting), kPurgeLimit);
  uint8_t block[1024];
  while (left > 0) {
    size_t got = 0;
    size_t received = 0;
    const size_t want = std::min(left, sizeof block);
    if (ReadDecoded(block, want, &got, &received) != ReadStatus::kData) break;
    left -= std::min(left, received);
  }
}

void TcpDevice::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  wakeFd_ = -1;
}

LinkDevice::ReadStatus TcpDevice::ReadAvailable(uint8_t* buffer, size_t capacity, size_t* got) {
  // One batch, whatever it held: a server that sends nothing but telnet
  // commands must not keep the caller (and the receive lock) here.
  const ReadStatus status = ReadDecoded(buffer, capacity, got);
  return status == ReadStatus::kData && *got == 0 ? ReadStatus::kNothing : status;
}

LinkDevice::ReadStatus TcpDevice::ReadDecoded(uint8_t* buffer, size_t capacity, size_t* got,
                                              size_t* received) {
  *got = 0;
  if (received) *received = 0;
  if (fd_ < 0) return ReadStatus::kHangUp;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) {
      // Acknowledge at once: a server that writes a reply in pieces with
      // Nagle on waits for our ACK before each further piece, and Linux
      // delays an ACK up to 40 ms. The kernel clears this after a while,
      // so it is set again after every read.
      const int on = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      if (received) *received = static_cast<size_t>(n);
      if (!rfc2217_) {
        *got = static_cast<size_t>(n);
        return ReadStatus::kData;
      }
      *got = decoder_.Decode(buffer, static_cast<size_t>(n), buffer);
      SendAnswers();
      return ReadStatus::kData;
    }
    // An orderly close reads as 0 bytes, which a socket says only then.
    if (n == 0) return ReadStatus::kHangUp;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadStatus::kNothing;
    return IsConnectionGone(errno) ? ReadStatus::kHangUp : ReadStatus::kNothing;
  }
}

void TcpDevice::SendAnswers() {
  auto answers = decoder_.TakeAnswers();
  if (answers.empty()) return;
  {
    // Whole three-byte commands up to the bound; a server that asks faster
    // than it reads our answers gets no more of them.
    std::lock_guard<std::mutex> hold(answersLock_);
    const size_t room = kMaxPendingAnswers - std::min(kMaxPendingAnswers, pendingAnswers_.size());
    const size_t taken = std::min(room - room % 3, answers.size());
    pendingAnswers_.insert(pendingAnswers_.end(), answers.begin(), answers.begin() + taken);
    if (taken < answers.size())
      DebugTrace(
          "TcpDevice: %s asks faster than it reads our telnet answers; "
          "%zu bytes of them dropped\n",
          name_.c_str(), answers.size() - taken);
  }
  // This runs on the reading side, under the receive lock: it never waits,
  // neither for a Write under way (which sends them before its next bytes)
  // nor for room in the socket (what does not fit now waits there too).
  std::unique_lock<std::mutex> hold(writeLock_, std::try_to_lock);
  if (hold.owns_lock()) FlushAnswersLocked(Clock::now(), -1);
}

bool TcpDevice::FlushAnswersLocked(Clock::time_point deadline, int wakeFd) {
  // A copy, sent without the queue's lock, so the reading side can add to
  // it meanwhile without waiting. Only this call takes from its front, and
  // only under the write lock.
  std::vector<uint8_t> answers;
  {
    std::lock_guard<std::mutex> hold(answersLock_);
    answers = pendingAnswers_;
  }
  if (answers.empty()) return true;
  const size_t sent = SendLocked(answers.data(), answers.size(), deadline, wakeFd);
  // What did not go keeps its place, ahead of any data, so the stream never
  // carries half a command before other bytes.
  std::lock_guard<std::mutex> hold(answersLock_);
  pendingAnswers_.erase(pendingAnswers_.begin(), pendingAnswers_.begin() + static_cast<long>(sent));
  return sent == answers.size();
}

size_t TcpDevice::Write(const uint8_t* data, size_t count, Clock::time_point deadline, int wakeFd) {
  if (fd_ < 0) return 0;
  std::lock_guard<std::mutex> hold(writeLock_);
  if (!rfc2217_) return SendLocked(data, count, deadline, wakeFd);
  if (!FlushAnswersLocked(deadline, wakeFd)) return 0;
  const auto wire = telnet::Escape(data, count);
  size_t sent = SendLocked(wire.data(), wire.size(), deadline, wakeFd);
  if (sent == wire.size()) return count;
  // Count the caller's bytes whose whole escaped form went out.
  size_t taken = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t width = data[i] == telnet::kIac ? 2 : 1;
    if (sent < width) break;
    sent -= width;
    ++taken;
  }
  return taken;
}

size_t TcpDevice::SendLocked(const uint8_t* bytes, size_t count, Clock::time_point deadline,
                             int wakeFd) {
  size_t sent = 0;
  while (sent < count) {
    // MSG_NOSIGNAL: a server gone away must not end the program with SIGPIPE.
    const ssize_t n = ::send(fd_, bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return sent;
    if (!WaitWritable(fd_, wakeFd, deadline)) return sent;
  }
  return sent;
}
