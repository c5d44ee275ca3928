// Send mode: started with "port=" (or "ip=") and "send=", the program tells
// the controller on that COM port (or serial device server) to run one entry,
// and ends without a window.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"
#include "controller_protocol.h"

enum class SendModeResult {
  kNotRequested,  // "port=" and "ip=" both, or "send=", missing or empty: start normally
  kPortFailed,    // the port did not open, or "ip=" named nothing: start normally
  kSent,          // the 7-byte run-entry frame was written in full
  kWriteFailed,   // the port opened but the frame did not go out whole
};

// Runs send mode on `controller` from the stored command line. On kPortFailed
// the link stays in place, closed, and `detail` (if given) says why.
SendModeResult RunSendMode(ControllerProtocol& controller, std::string* detail = nullptr);
