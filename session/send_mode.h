// SPDX-License-Identifier: MIT
// Send mode: started with "port=" (or "ip=") and "send=", the program tells
// the controller on that COM port (or serial device server) to run one entry,
// and ends without a window. It runs on the connection session, without an
// event loop: the run command is written at once and no answer is awaited.
#pragma once

#include <string>

enum class SendModeResult {
  kNotRequested,  // "port=" and "ip=" both, or "send=", missing or empty: start normally
  kPortFailed,    // the port did not open, or "ip=" named nothing: start normally
  kSent,          // the 7-byte run-entry frame was written in full
  kWriteFailed,   // the port opened but the frame did not go out whole
};

// Runs send mode from the stored command line. On kPortFailed `detail` (if
// given) says what did not open and why: "COM2 did not open (...)".
SendModeResult RunSendMode(std::string* detail = nullptr);
