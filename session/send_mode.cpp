// SPDX-License-Identifier: MIT
#include "send_mode.h"

#include "command_line.h"
#include "connection_session.h"
#include "script_target.h"

namespace {

// The value buffer of "send=": a value keeps 31 characters.
constexpr size_t kValueBuffer = 32;

}  // namespace

// A port that does not open gives kPortFailed, as an invalid target does, and `detail` is filled
// only in these two cases.
SendModeResult RunSendMode(std::string* detail) {
  char sendText[kValueBuffer];
  const bool hasSend = GetCmdLineArg("send=", sendText, sizeof sendText) > 0;
  const ScriptTarget target = ScriptTargetFromCommandLine();
  // This test comes before the one for an invalid target, so a bad "ip=" or "port=" without
  // "send=" starts the program normally and reports nothing.
  if (target.kind == ScriptTarget::Kind::kAbsent || !hasSend) return SendModeResult::kNotRequested;
  if (target.kind == ScriptTarget::Kind::kInvalid) {
    if (detail) *detail = target.problem;
    return SendModeResult::kPortFailed;
  }
  bool overflowed = false;
  // Only the low byte is kept, because the entry travels as one byte: a parsed 300 becomes 44 (300
  // - 256).
  const uint8_t entry = static_cast<uint8_t>(LeadingDecimal(sendText, &overflowed) & 0xFF);
  ConnectionSession session;
  switch (session.SendRunCommandOnce(target.target, entry)) {
    case ConnectionSession::SendResult::kSent: return SendModeResult::kSent;
    case ConnectionSession::SendResult::kNotWritten: return SendModeResult::kWriteFailed;
    case ConnectionSession::SendResult::kNotOpened: break;
  }
  if (detail) *detail = TargetText(target.target) + " did not open (" + session.portError() + ")";
  return SendModeResult::kPortFailed;
}
