// SPDX-License-Identifier: MIT
// A server on 127.0.0.1 and an ephemeral port for tests that play a serial
// device server: it takes connections one after another and runs the test's
// `serve` on each, on its own thread, until it is destroyed.
//
// Threads: the accepting thread runs `serve`; `serve` must return soon after
// the server begins to stop (Stopping(); the helpers below watch it in every
// wait). The counter may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class LoopbackServer {
 public:
  using Serve = std::function<void(const LoopbackServer& server, int peer)>;

  explicit LoopbackServer(Serve serve);
  // Stops `serve`, closes the connection in hand and the listener.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // 0 when the listener could not be set up.
  uint16_t port() const { return port_; }
  int connectionsAccepted() const { return accepted_.load(); }
  bool Stopping() const { return stopping_.load(); }

  // Waits for `peer` to become readable; false on the stop or a timeout
  // (`timeoutMs` -1 waits without limit).
  bool WaitReadable(int peer, int timeoutMs = -1) const;
  // Writes `pattern` again and again, as fast as the client takes it,
  // reading and dropping whatever the client sends meanwhile unless
  // `readsToo` is false. Ends on the stop or when the client is gone.
  void Flood(int peer, const std::vector<uint8_t>& pattern, bool readsToo = true) const;
  // Reads what the client sends until `enough` holds for what came so far,
  // the stop, or the client is gone; returns what came.
  std::vector<uint8_t> ReadUntil(
      int peer, const std::function<bool(const std::vector<uint8_t>&)>& enough) const;

 private:
  void Run();

  Serve serve_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
