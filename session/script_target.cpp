// SPDX-License-Identifier: MIT
#include "script_target.h"

#include "command_line.h"
#include "port_names.h"

namespace {

// An address with its port and scheme may be long; a value is read whole
// so that the message quotes it as typed.
constexpr size_t kValueBuffer = 512;
// A "port=" value keeps 31 characters; no COM number needs more.
constexpr size_t kPortValueLimit = 31;
constexpr size_t kQuotedLimit = 80;

ScriptTarget Invalid(std::string problem) {
  ScriptTarget result;
  result.kind = ScriptTarget::Kind::kInvalid;
  result.problem = std::move(problem);
  return result;
}

std::string PortProblem(const std::string& value) {
  std::string problem =
      QuotedArgument("port=" + value) + ": expected a COM port number such as port=3 or port=COM3";
  // A device path: say how a device becomes a COM port.
  if (!value.empty() && value.front() == '/')
    problem += "; to use that device, make it a COM port: ln -s " + QuotedArgument(value) + " " +
               PortDirectory() + "/COM3";
  return problem;
}

}  // namespace

std::string QuotedArgument(const std::string& text) {
  std::string quoted;
  for (char c : text.substr(0, kQuotedLimit))
    quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (text.size() > kQuotedLimit) quoted += "...";
  return quoted;
}

ScriptTarget ScriptTargetFromCommandLine() {
  char value[kValueBuffer];
  const size_t addressLength = GetCmdLineArg("ip=", value, sizeof value);
  if (addressLength > 0) {
    const auto target = addressLength < kValueBuffer - 1 ? ParseNetworkTarget(value) : std::nullopt;
    if (!target)
      return Invalid(QuotedArgument(std::string("ip=") + value) +
                     ": expected HOST, HOST:TCPPORT, [IPv6]:TCPPORT or rfc2217://HOST:TCPPORT");
    ScriptTarget result;
    result.kind = ScriptTarget::Kind::kGiven;
    result.target = *target;
    return result;
  }
  if (!CmdLineKeyGiven("port=")) {
    if (CmdLineKeyGiven("ip="))
      return Invalid("ip=: expected HOST, HOST:TCPPORT, [IPv6]:TCPPORT or rfc2217://HOST:TCPPORT");
    return {};
  }
  const size_t portLength = GetCmdLineArg("port=", value, sizeof value);
  const int port = portLength <= kPortValueLimit ? PortNumberOfTarget(value) : 0;
  if (port <= 0) return Invalid(PortProblem(value));
  ScriptTarget result;
  result.kind = ScriptTarget::Kind::kGiven;
  result.target = LinkTarget::Serial(port);
  return result;
}
