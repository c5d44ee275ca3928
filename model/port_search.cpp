// SPDX-License-Identifier: MIT
#include "port_search.h"

#include "controller_protocol.h"
#include "frames.h"
#include "link_timing.h"

// Builds the request for one search pass, starts the sweep and turns its progress and port numbers
// into lists and message text. The caller owns the returned sweep: destroying it ends the pass,
// and AskedPorts reads its progress while it exists.
std::unique_ptr<PortSweep> StartSearchPass(const std::vector<int>& ports, int portsAtOnce,
                                           std::function<void()> changed) {
  PortSweep::Request request;
  request.ports = ports;
  request.frame = ControllerProtocol::ProbeFrame();
  request.awaitedCode = frames::kReplyIdent;
  request.line = LineSettings{9600, 8, 0, 0};
  request.replyTimeoutMs = Timing().replyTimeoutMs;
  request.portsAtOnce = portsAtOnce;
  auto sweep = std::make_unique<PortSweep>(std::move(request));
  // The sweep whose Start fails is destroyed on return, so the caller holds either a started pass
  // or null.
  if (!sweep->Start(std::move(changed))) return nullptr;
  return sweep;
}

std::vector<int> AskedPorts(const PortSweep::Progress& progress) {
  std::vector<int> asked;
  for (const PortSweep::PortProgress& port : progress.ports)
    if (port.Asked()) asked.push_back(port.port);
  return asked;
}

std::string AccessProblemText(int port, const std::string& reason) {
  return "COM" + std::to_string(port) + ": " + reason;
}

std::string PortListText(const std::vector<int>& ports) {
  std::string text;
  for (size_t i = 0; i < ports.size();) {
    size_t end = i + 1;
    while (end < ports.size() && ports[end] == ports[end - 1] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += "COM" + std::to_string(ports[i]);
    if (end - i >= 3) {
      text += "-COM" + std::to_string(ports[end - 1]);
      i = end;
    } else {
      ++i;
    }
  }
  return text;
}
