// Send mode: started with "port=" and "send=", the program tells the
// controller on that COM port to run one entry, and ends without a window.
#pragma once

#include <cstdint>
#include <string>

#include "durno_func.h"

enum class SendModeResult {
  kNotRequested,  // "port=" or "send=" missing or empty: start normally
  kPortFailed,    // the port did not open: start normally
  kSent,          // the 7-byte run-entry frame was written in full
  kWriteFailed,   // the port opened but the frame did not go out whole
};

// The leading decimal number of a text: optional sign, then digits; 0 when
// there are none. Sets *overflowed when it does not fit 32 signed bits; the
// low byte is right in any case.
int64_t LeadingDecimal(const char* text, bool* overflowed);

// Runs send mode on `controller` from the stored command line. On kPortFailed
// the link stays in place, closed, and `detail` (if given) says why.
SendModeResult RunSendMode(CDURNOFunc& controller, std::string* detail = nullptr);
