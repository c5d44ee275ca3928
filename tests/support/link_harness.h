// SPDX-License-Identifier: MIT
// A controller object driven from a loop thread that plays the user-interface
// thread, with the program's handling of the link's notices reduced to what
// the engine needs: received bytes are decoded, the decoded replies (as
// messages: the code in wParam, the entry in lParam) and line-gone notices
// are recorded, and a time-out runs `onTimeout` (by default
// HandleTimeoutAsTheProgramDoes).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "controller_protocol.h"
#include "link_target.h"
#include "loop_thread.h"

struct Notice {
  std::chrono::steady_clock::time_point time;
  Message message;
};

class LinkHarness {
 public:
  LinkHarness();
  ~LinkHarness();

  // On the loop thread: CreateLink, port number, OpenPort with the loop.
  int Open(int com);
  // The same for any target, a serial device server's included.
  int Open(const LinkTarget& target);
  // Runs `task` on the loop thread with the controller.
  void Run(const std::function<void(ControllerProtocol&)>& task);

  std::vector<Notice> Decoded() const;
  std::vector<Notice> Timeouts() const;
  std::vector<Notice> LinesGone() const;
  bool WaitForDecoded(uint8_t code, size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  size_t CountDecoded(uint8_t code) const;

  // What the program does with a time-out notice: the replies that arrived
  // after all (still in the kernel or queued behind the notice) are decoded
  // and recorded; unless the job's own was among them, drop the job and close
  // the port.
  void HandleTimeoutAsTheProgramDoes(ControllerProtocol& controller, const Message& message);

  // Runs on the loop thread, inside the time-out notice.
  std::function<void(ControllerProtocol&, const Message&)> onTimeout;
  // Run on the loop thread after each decoded reply is recorded, and on a timer.
  std::function<void(ControllerProtocol&, const Message&)> onDecoded;
  std::function<void(ControllerProtocol&, int)> onTimer;

  LoopThread loop;
  ControllerProtocol controller;

 private:
  void Handle(const Message& message);
  void Record(const std::vector<DecodedReply>& replies, uint64_t generation);

  mutable std::mutex lock_;
  std::vector<Notice> decoded_;
  std::vector<Notice> timeouts_;
  std::vector<Notice> linesGone_;
  const MessageId rxData_;
  const MessageId rxTimeout_;
  const MessageId lineGone_;
};
