// SPDX-License-Identifier: MIT
// The simulated serial device: a pseudo-terminal whose master end is the
// controller, and a link in the port directory that names the slave end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class PseudoTerminal {
 public:
  // Master non-blocking, slave raw. This side keeps its own slave descriptor
  // open for its whole life: the last close of the slave would otherwise hang
  // up the line, and every close of the utility's would make the master read EIO.
  static std::unique_ptr<PseudoTerminal> Open(std::string* error);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  bool IsOpen() const { return master_ >= 0; }
  // Bytes written by this side that the utility has not read yet.
  size_t UnreadBySlave() const;
  // Both ends of this side closed: the slave node goes away and the utility's
  // descriptor sees a hang-up, as when an adapter is pulled.
  void Close();

 private:
  PseudoTerminal() = default;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Writes all `n` bytes to a non-blocking descriptor, waiting for room at most
// `bound` in all. False when the bound ran out or the write failed.
bool WriteWithin(int fd, const uint8_t* data, size_t n, std::chrono::milliseconds bound);

// portDir/COM<com> as a symbolic link to `target`. The directory is created if
// missing; a link already there (left by an earlier run) is replaced, any other
// file is not touched.
bool CreatePortLink(const std::string& portDir, int com, const std::string& target,
                    std::string* linkPath, std::string* error);
// Removes the link only while it still names `target`: a later simulator may
// have taken the name over.
void RemovePortLink(const std::string& linkPath, const std::string& target);

}  // namespace sim
