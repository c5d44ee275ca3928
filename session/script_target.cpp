#include "script_target.h"

#include "command_line.h"

namespace {

// "port=" keeps 31 characters; an address with its port and scheme may be longer.
constexpr size_t kPortBuffer = 32;
constexpr size_t kAddressBuffer = 512;

}  // namespace

ScriptTarget ScriptTargetFromCommandLine() {
  ScriptTarget result;
  char address[kAddressBuffer];
  const size_t addressLength = GetCmdLineArg("ip=", address, sizeof address);
  if (addressLength > 0) {
    const auto target =
        addressLength < kAddressBuffer - 1 ? ParseNetworkTarget(address) : std::nullopt;
    if (!target) {
      result.kind = ScriptTarget::Kind::kInvalid;
      result.problem = std::string("ip=") + address +
                       ": give HOST, HOST:TCPPORT, [IPv6]:TCPPORT or rfc2217://HOST:TCPPORT";
      return result;
    }
    result.kind = ScriptTarget::Kind::kGiven;
    result.target = *target;
    return result;
  }
  char portText[kPortBuffer];
  if (GetCmdLineArg("port=", portText, sizeof portText) == 0) return result;
  bool overflowed = false;
  const int64_t port = LeadingDecimal(portText, &overflowed);
  result.kind = ScriptTarget::Kind::kGiven;
  result.target = LinkTarget::Serial(overflowed ? 0 : static_cast<int>(port));
  return result;
}
