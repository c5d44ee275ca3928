// SPDX-License-Identifier: MIT
// What a simulated controller is and how it misbehaves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// Named fault modes. All off by default; any combination may be on at once.
// `silent`, `bootAnswers` and `bootRejections` also reach the boot loader; the
// others touch only answers to commands (the framed replies and the
// factory-reset byte), never reports ('O', 'P').
struct Faults {
  bool silent = false;            // read and log, never act and never answer
  size_t garbageBeforeReply = 0;  // this many foreign bytes (never 0xF1) before each framed reply
  bool badChecksum = false;       // every framed reply carries a wrong checksum byte
  unsigned replyDelayMs = 0;      // extra delay before each answer
  unsigned dropEvery = 0;         // leave out every Nth answer (0 = never)
  int hangUpAfter = -1;    // after K answers, close the master: the device vanishes; -1 = never
  int ignoreWritesTo = 0;  // write commands for this entry are logged, neither applied nor answered
  // Each answered write is answered twice: first by an 'H' naming entry 0.
  bool strayWriteAnswer = false;
  // One letter per block after each boot entry: 'a' accepted (0x11), 'r'
  // rejected (0x15), 'h' the line is closed in place of the answer (the
  // device vanishes). Past its end, `bootRejections` applies.
  std::string bootAnswers;
  unsigned bootRejections = 0;  // then N blocks are answered with a rejection
};

struct Options {
  std::string name = "SCH-CTRL";  // identification name, at most 20 bytes
  std::array<uint8_t, 4> version{2, 0, 0, 1};
  // The version the controller restarts with after its boot loader took at
  // least one block: the new firmware. Unset keeps `version`.
  std::optional<std::array<uint8_t, 4>> versionAfterUpload;
  uint8_t deviceByte = 0x01;
  unsigned lineRate = 0;              // bit/s, 10 bits a byte, both directions; 0 = unpaced
  unsigned streamReportsEveryMs = 0;  // unsolicited 'O' report this often; 0 = never
  Faults faults;
  std::string recordsFile;   // 40 x 64 bytes, loaded at start when present, saved on every change
  std::string firmwareFile;  // the boot loader writes each received image here
  std::string logFile;       // frame log; "-" = stderr; empty = memory only
};

constexpr size_t kNameCapacity = 20;

}  // namespace sim
