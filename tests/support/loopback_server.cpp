// SPDX-License-Identifier: MIT
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// Listens on a loopback port chosen by the kernel and hands each accepted connection to serve_ on
// one thread. Every poll, in Run and in the helpers that serve_ calls, also watches the read end
// of stopPipe_, so the destructor can end a wait that has no time limit. If a setup step fails,
// port_ stays 0 and no thread starts.
LoopbackServer::LoopbackServer(Serve serve) : serve_(std::move(serve)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  if (thread_.joinable()) {
    // Nobody reads this byte, so the pipe stays readable and wakes each later poll as well, not
    // just the one waiting now.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
    thread_.join();
  }
  // Closed only after the join, as the thread polls these descriptors until it ends.
  for (int fd : {listener_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) ::close(fd);
}

void LoopbackServer::Run() {
  while (!stopping_) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // Non-blocking, so a plain read or write in serve_ cannot hang where the stop would go unseen.
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) continue;
    ++accepted_;
    // The next client waits in the listen queue until this returns. Run closes the peer
    // afterwards, so serve_ must not.
    serve_(*this, peer);
    ::close(peer);
  }
}

bool LoopbackServer::WaitReadable(int peer, int timeoutMs) const {
  pollfd fds[2] = {{peer, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // A hang-up or socket error also counts as readable; the caller's next recv tells which it is.
    return ready > 0 && !(fds[1].revents & POLLIN) && !stopping_;
  }
}

void LoopbackServer::Flood(int peer, const std::vector<uint8_t>& pattern, bool readsToo) const {
  size_t at = 0;
  uint8_t sink[4096];
  while (!stopping_) {
    pollfd fds[2] = {{peer, static_cast<short>(POLLOUT | (readsToo ? POLLIN : 0)), 0},
                     {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return;
    if (readsToo && (fds[0].revents & (POLLIN | POLLHUP))) {
      const ssize_t got = ::recv(peer, sink, sizeof sink, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
    if (fds[0].revents & POLLOUT) {
      const ssize_t sent =
          ::send(peer, pattern.data() + at, pattern.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) return;
      // A partial send goes on where it stopped: with ten bytes and `at` 7, three are offered; if
      // two go out, `at` becomes 9, and one more brings it back to 0. The pattern must not be
      // empty, or this divides by zero.
      if (sent > 0) at = (at + static_cast<size_t>(sent)) % pattern.size();
    }
  }
}

std::vector<uint8_t> LoopbackServer::ReadUntil(
    int peer, const std::function<bool(const std::vector<uint8_t>&)>& enough) const {
  std::vector<uint8_t> received;
  uint8_t block[1024];
  // `enough` is asked first with nothing received. Blocks are added whole, so the result may run
  // past the point where it first held.
  while (!enough(received) && WaitReadable(peer)) {
    const ssize_t got = ::recv(peer, block, sizeof block, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (got > 0) received.insert(received.end(), block, block + got);
  }
  return received;
}
