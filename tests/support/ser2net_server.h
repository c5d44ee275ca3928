// SPDX-License-Identifier: MIT
// Debian's ser2net in the foreground, started and stopped by a test or a
// benchmark: one raw and one RFC 2217 accepter on the loopback address, both
// bridging to one serial device (the simulator's pseudo-terminal).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "link_target.h"

// The ser2net program, or empty when it is not installed.
std::string FindSer2net();

// A loopback port nobody listens on just now.
uint16_t FreeLoopbackPort();

class Ser2netServer {
 public:
  // Writes its configuration and log into `folder`; `lineSettings` in
  // ser2net's notation ("9600n81") is what the device starts at.
  // `rawPort` 0 takes a free one; another is for a server started again
  // where it was.
  Ser2netServer(const std::string& folder, const std::string& device,
                const std::string& lineSettings, uint16_t rawPort = 0);
  // Stops it (SIGTERM, then SIGKILL after three seconds) and reaps it. It
  // also ends when the thread that started it ends.
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // Both accepters listen (bounded wait).
  bool Ready();
  // ser2net closes the device a moment after its client left and turns the
  // next client away until then; waits (bounded) until it has.
  bool DeviceReleased();

  LinkTarget Raw() const { return LinkTarget{0, "127.0.0.1", rawPort_, false}; }
  LinkTarget Rfc2217() const { return LinkTarget{0, "127.0.0.1", telnetPort_, true}; }

 private:
  std::string device_;
  uint16_t rawPort_;
  uint16_t telnetPort_;
  pid_t pid_ = -1;
};
