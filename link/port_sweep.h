// SPDX-License-Identifier: MIT
// One question to many serial ports at once: the search for the controller
// writes its identification request to every candidate port and waits for
// the awaited reply on all of them together, each port with a reply time of
// its own. One pass of the search is one sweep.
//
// The rule is the one of a walk over the ports in the order given
// (ascending numbers): a port is settled once it answered, would not open,
// hung up or ran out of its reply time, and the first port in order that
// answered wins as soon as every port before it is settled. So a later
// answer on a lower port still wins over an earlier one on a higher port,
// and a port that answered is taken without waiting for the ports after it.
// When every port is settled and none answered, the sweep is over without a
// winner.
//
// At most `portsAtOnce` ports (never more than kMostPortsAtOnce) are open at
// a time; the next port in order opens as soon as one settles. A width of 1
// is the walk over one port after another.
//
// Threads:
// - Owner thread: the constructor, Start, Stop, Progress, TakeWinner and the
//   destructor.
// - One worker (a LinkWorker) opens, writes, reads and closes every port of
//   the sweep; no other thread touches their devices while it runs. It waits
//   in poll() on the ports it asked and an eventfd, never past the nearest
//   reply deadline, and every other call it makes is non-blocking, so each
//   round is bounded. Once the sweep is decided, it closes every port but the
//   winner's and ends.
// - The progress (each port's state) is written by the worker and read by
//   the owner, under one lock (Progress returns a copy).
// - `changed` runs on the worker, outside that lock, after each round that
//   changed the progress and once when the sweep is over; it must return at
//   once and must not call into the sweep (the session posts it to its own
//   thread).
// - The winner's open device is handed over only after the worker has ended
//   (TakeWinner joins it), so no device is ever used by two threads.
// Stopping: Stop sets the stop flag and writes the eventfd; the worker
// closes every port it holds and ends within one round. The destructor stops
// and joins, and closes the winner's device when nobody took it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link_device.h"
#include "port_access.h"
#include "serial_device.h"
#include "worker_reaper.h"

class PortSweep {
 public:
  // The most ports a sweep holds open at once: each is a descriptor, and a
  // machine with more candidate ports than this is asked in turns.
  static constexpr int kMostPortsAtOnce = 64;
  // The most bytes kept of a port's reply while its frame is incomplete;
  // what a noisy line sends on top is dropped from the front.
  static constexpr size_t kReplyBufferLimit = 1024;

  struct Request {
    std::vector<int> ports;       // COM numbers, in the order they count
    std::vector<uint8_t> frame;   // written to each port once it opens
    uint8_t awaitedCode = 0;      // the reply frame's code that answers it
    LineSettings line;            // set on each port before the frame
    unsigned replyTimeoutMs = 0;  // each port's wait, from its frame's end
    int portsAtOnce = kMostPortsAtOnce;
  };

  enum class PortState {
    kWaiting,     // not opened yet (its turn has not come)
    kAsking,      // open, the frame written, its reply awaited
    kAnswered,    // the awaited reply came
    kSilent,      // the reply time ran out
    kGone,        // the line hung up, or the device would not take the frame
    kNotOpened,   // the device would not open or refused the line settings
    kPassedOver,  // asked, and closed unsettled: a port before it won first
  };

  struct PortProgress {
    int port = 0;
    PortState state = PortState::kWaiting;
    // kNotOpened and kGone: why, in the system's words.
    std::string problem;
    // kNotOpened: the user may not open it, or another program holds it.
    bool denied = false;
    // kNotOpened: the busy device whose holder its lock did not name.
    std::optional<BusyDevice> unnamedHolder;

    // The request went out on this port (a port gone for want of taking
    // it counts: it was tried).
    bool Asked() const { return state != PortState::kWaiting && state != PortState::kNotOpened; }
  };

  struct Progress {
    std::vector<PortProgress> ports;  // in the request's order
    bool over = false;                // decided: a winner, or none answered
    int winner = 0;                   // the winning port; 0 while none
  };

  struct Winner {
    int port = 0;
    std::unique_ptr<SerialDevice> device;  // open, at the request's line settings
    std::vector<uint8_t> received;         // the reply frame and what followed it
  };

  explicit PortSweep(Request request);
  ~PortSweep();
  PortSweep(const PortSweep&) = delete;
  PortSweep& operator=(const PortSweep&) = delete;

  // Starts the worker. False (and nothing runs) when the eventfd or the
  // thread cannot be made.
  bool Start(std::function<void()> changed);
  // Any time: the worker closes what it holds and ends soon; the sweep is
  // then over without a winner, unless one had been decided before.
  void Stop();
  Progress CurrentProgress() const;
  // Once the progress is over: waits for the worker to end and hands over
  // the winner's open device; nothing when none answered (or when stopped
  // first), and nothing the second time.
  std::optional<Winner> TakeWinner();

  // The rule over the ports' states as they stand, in order: the winner's
  // index, kUndecided while a port before any answer is still waiting or
  // asking, or `states.size()` when every port is settled and none answered.
  static size_t Decide(const std::vector<PortState>& states);
  static constexpr size_t kUndecided = static_cast<size_t>(-1);

 private:
  struct Port;
  void Run();
  // Opens the port, sets its line and writes the frame: kAsking, or why not.
  void OpenAndAsk(Port& port);
  // Reads what the port holds now and looks for the awaited reply.
  void ReadReply(Port& port, short events);
  void Settle(Port& port, PortState state);
  void Publish(bool over, int winner);

  const Request request_;
  std::vector<Port> ports_;  // the worker's own until it has ended
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false};
  std::function<void()> changed_;
  LinkWorker worker_;
  bool joined_ = false;
  mutable std::mutex lock_;
  Progress progress_;  // under lock_
};
