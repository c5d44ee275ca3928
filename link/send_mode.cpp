/*
 * Turns two command-line values into one run-entry frame sent over a newly set up link. Both
 * values go through the same decimal parser, but a port number must fit 32 signed bits while the
 * entry needs just its low byte.
 */
#include "send_mode.h"

#include "command_line.h"

namespace {

// The value buffers of "port=" and "send=": a value keeps 31 characters.
constexpr size_t kValueBuffer = 32;

}  // namespace

int64_t LeadingDecimal(const char* text, bool* overflowed) {
  *overflowed = false;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint64_t magnitude = 0;
  uint8_t lowByte = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    // Wrapping at 256 on each digit keeps the low byte exact for a number of any length:
    // 4294967297 gives 1.
    lowByte = static_cast<uint8_t>(lowByte * 10 + digit);
    // Growth stops once past 2^32, so a long run of digits cannot wrap 64 bits and look small
    // again.
    if (magnitude <= (uint64_t{1} << 32)) magnitude = magnitude * 10 + digit;
  }
  // The negative side reaches one further: -2147483648 fits, 2147483648 does not.
  if (magnitude > 0x7FFFFFFFu + (negative ? 1u : 0u)) {
    *overflowed = true;
    // Only the low byte can still be trusted.
    return negative ? -static_cast<int64_t>(lowByte) : lowByte;
  }
  return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

SendModeResult RunSendMode(CDURNOFunc& controller, std::string* detail) {
  char portText[kValueBuffer];
  char sendText[kValueBuffer];
  const bool hasPort = GetCmdLineArg("port=", portText, sizeof portText) > 0;
  const bool hasSend = GetCmdLineArg("send=", sendText, sizeof sendText) > 0;
  if (!hasPort || !hasSend) return SendModeResult::kNotRequested;

  controller.CreateLink();
  CDURNOComm& link = *controller.link;
  bool overflowed = false;
  const int64_t port = LeadingDecimal(portText, &overflowed);
  // A number that does not fit names no port, as a non-numeric one does.
  link.portNumber = overflowed ? 0 : static_cast<int>(port);
  link.baudRate = 9600;
  link.byteSize = 8;
  link.parity = 0;
  link.stopBits = 0;
  if (link.OpenPort(nullptr) != CSerialPort::kOpened) {
    if (detail) *detail = link.lastError();
    return SendModeResult::kPortFailed;
  }
  // The overflow flag is not consulted here; 257 runs entry 1 and -1 runs entry 255.
  const uint8_t entry = static_cast<uint8_t>(LeadingDecimal(sendText, &overflowed) & 0xFF);
  return controller.SendRunEntry(entry, 0) ? SendModeResult::kSent : SendModeResult::kWriteFailed;
}
