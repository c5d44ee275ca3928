// SPDX-License-Identifier: MIT
// A stand-in for the schedule controller on a pseudo-terminal, for tests,
// benchmarks and people without the box. It answers the frame protocol from a
// stateful model (forty records, a running clock, the identification), runs
// the boot-loader dialogue, logs every byte in and out, and misbehaves on
// request through named fault modes.
//
// Concurrency:
// - The serve thread owns the receive side: it alone reads and closes the
//   master, scans frames, runs the model and queues answers. It waits in poll()
//   on the master and an eventfd; the destructor and HangUp() wake it there.
//   Its other waits are its own timers (boot silence, stale input, reports).
// - The transmit thread (Transmitter) writes queued answers at their time.
//   Each write holds the line lock and is bounded, so a utility that stops
//   reading never blocks it for long, and the serve thread's close never races
//   a write.
// - Every public member may be called from any thread. The model, the faults
//   and the boot loader sit behind one state lock; the log has its own.
// - HangUp() and a hang-up fault only ask the serve thread to close the line;
//   HangUp() then waits (bounded) until it has.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boot_loader.h"
#include "controller_model.h"
#include "frame_log.h"
#include "line_pacing.h"
#include "pseudo_terminal.h"
#include "schedule_record.h"
#include "sim_options.h"
#include "transmitter.h"

namespace sim {

class ControllerSim {
 public:
  // Opens the pseudo-terminal, links portDir/COM<com> to its slave (creating
  // portDir and replacing a link left by an earlier run) and starts serving.
  // nullptr with a reason in `error` on failure.
  static std::unique_ptr<ControllerSim> Start(const std::string& portDir, int com, Options options,
                                              std::string* error = nullptr);
  // Stops both threads, saves the records and removes the link.
  ~ControllerSim();
  ControllerSim(const ControllerSim&) = delete;
  ControllerSim& operator=(const ControllerSim&) = delete;

  std::string DevicePath() const { return devicePath_; }  // /dev/pts/N
  std::string LinkPath() const { return linkPath_; }      // portDir/COM<com>

  std::vector<LoggedFrame> Log() const { return log_.Frames(); }
  std::vector<uint8_t> BytesReceived() const { return log_.RawReceived(); }
  size_t CountReceived(uint8_t commandCode) const { return log_.CountCommands(commandCode); }
  bool WaitForReceived(uint8_t commandCode, size_t count, std::chrono::milliseconds timeout) const {
    return log_.WaitForCommands(commandCode, count, timeout);
  }

  ScheduleRecord Record(int entry) const;  // 1..40, std::out_of_range otherwise
  void SetRecord(int entry, const ScheduleRecord& record);
  std::array<uint8_t, 7> Clock() const;  // the running clock, in frame byte order
  void SetFaults(const Faults& faults);

  // These two send even while the controller is silent: the caller asked for them.
  void SendDeviceByteReport(uint8_t newDeviceByte);   // takes the byte, then sends 'P'
  void SendReport(const std::vector<uint8_t>& data);  // 'O', at most 255 bytes
  void HangUp();                                      // the adapter is pulled now

  bool InBootLoader() const { return inBootLoader_; }
  std::vector<uint8_t> FirmwareReceived() const;

 private:
  explicit ControllerSim(Options options);
  bool Open(const std::string& portDir, int com, std::string* error);

  void Serve();
  void ReadLine(SteadyTime now);
  void ProcessReceived();
  void Consume(size_t n);
  void FlushSkipped(const char* note = "skipped");
  void HandleCommand(std::vector<uint8_t> frame, SteadyTime end);
  void QueueAnswers(const std::vector<Answer>& answers, SteadyTime end, const Faults& faults);
  void EnterBootLoader(SteadyTime end);
  void FeedBootLoader();
  // `lineClosed`: the line went away under the boot loader, not its input.
  void LeaveBootLoader(const char* why, bool lineClosed = false);
  SteadyTime NextTimer(SteadyTime now) const;
  void RunTimers(SteadyTime now);
  void CloseLine();

  void RequestHangUp();
  void LetTheUtilityRead();
  void Wake();
  bool WriteToLine(const uint8_t* data, size_t n);
  void SaveRecords();
  Faults CurrentFaults() const;

  const Options options_;
  std::string devicePath_;
  std::string linkPath_;
  FrameLog log_;

  // The line: written by the transmit thread, closed by the serve thread.
  std::mutex lineMutex_;
  std::unique_ptr<PseudoTerminal> pty_;
  int wakeFd_ = -1;

  mutable std::mutex stateMutex_;
  ControllerModel model_;
  Faults faults_;
  BootLoader bootLoader_;
  std::mutex saveMutex_;  // keeps record-file saves in the order of their changes

  std::atomic<bool> stopping_{false};
  std::atomic<bool> hangUpRequested_{false};
  std::atomic<bool> inBootLoader_{false};
  std::mutex hungUpMutex_;
  std::condition_variable hungUpChanged_;
  bool hungUp_ = false;
  bool started_ = false;  // set once Open() succeeded

  // Serve thread only.
  LinePacing pacing_;
  std::vector<uint8_t> received_;       // not yet scanned
  std::vector<SteadyTime> receivedAt_;  // when each of those finished arriving
  std::vector<uint8_t> skipped_;        // foreign bytes waiting to be logged as one entry
  SteadyTime lastRead_{};
  SteadyTime lineQuietUntil_{};  // the master said EIO or hang-up: look again later
  SteadyTime nextReport_{};
  unsigned reportNumber_ = 0;
  uint64_t answersProduced_ = 0;

  std::unique_ptr<Transmitter> transmitter_;
  std::thread serveThread_;
};

}  // namespace sim
