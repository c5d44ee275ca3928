#include "send_mode.h"

#include "controller_link.h"
#include "script_target.h"

namespace {

// The value buffer of "send=": a value keeps 31 characters.
constexpr size_t kValueBuffer = 32;

}  // namespace

SendModeResult RunSendMode(ControllerProtocol& controller, std::string* detail) {
  char sendText[kValueBuffer];
  const bool hasSend = GetCmdLineArg("send=", sendText, sizeof sendText) > 0;
  const ScriptTarget target = ScriptTargetFromCommandLine();
  if (target.kind == ScriptTarget::Kind::kAbsent || !hasSend) return SendModeResult::kNotRequested;
  if (target.kind == ScriptTarget::Kind::kInvalid) {
    if (detail) *detail = target.problem;
    return SendModeResult::kPortFailed;
  }

  controller.CreateLink();
  ControllerLink& link = *controller.link;
  PrepareControllerLink(link, target.target);
  if (link.OpenPort(nullptr) != SerialLink::kOpened) {
    if (detail) *detail = link.lastError();
    return SendModeResult::kPortFailed;
  }
  bool overflowed = false;
  const uint8_t entry = static_cast<uint8_t>(LeadingDecimal(sendText, &overflowed) & 0xFF);
  return controller.SendRunEntry(entry, 0) ? SendModeResult::kSent : SendModeResult::kWriteFailed;
}
