// SPDX-License-Identifier: MIT
// A serial port that nobody answers, for tests and benchmarks of the search:
// the port directory's COM<n> links to a pseudo-terminal whose other end is
// held open and never read or written, so a probe written to it goes
// unanswered until its reply time runs out.
//
// Single-threaded: made, asked and destroyed on one thread.
#pragma once

#include <string>

class SilentPort {
 public:
  // Links `portDir`/COM<com> to a fresh pseudo-terminal; Ready() tells
  // whether it worked.
  SilentPort(const std::string& portDir, int com);
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  bool Ready() const { return master_ >= 0 && !linkPath_.empty(); }
  const std::string& DevicePath() const { return devicePath_; }  // /dev/pts/N
  // The port was opened, and every descriptor of it has been closed since:
  // the other end sees the line hang up. False while anyone holds it, and
  // before anyone opened it.
  bool ClosedAfterUse() const;

 private:
  int master_ = -1;
  std::string devicePath_;
  std::string linkPath_;
};

// Descriptors of this process open on `devicePath` now.
int DescriptorsOpenOn(const std::string& devicePath);
