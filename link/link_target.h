// SPDX-License-Identifier: MIT
// Where the controller link goes: a COM port of this machine, or a serial
// device server on the network reached over TCP, raw or speaking the telnet
// com-port option (RFC 2217).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The usual data port of serial device servers; a target without a port uses it.
constexpr uint16_t kDefaultTcpPort = 4001;

struct LinkTarget {
  int comPort = 0;       // a serial target's COM number
  std::string host;      // a network target's host name or address; empty for serial
  uint16_t tcpPort = 0;  // a network target's TCP port
  bool rfc2217 = false;  // line settings go through the server's com-port option

  static LinkTarget Serial(int comPort) { return LinkTarget{comPort, {}, 0, false}; }
  bool IsNetwork() const { return !host.empty(); }
  bool operator==(const LinkTarget&) const = default;
};

// "host:port", "host" (port 4001), "[v6 address]:port", a bare IPv6 address,
// each optionally behind "rfc2217://". Nothing for an empty host, a port
// outside 1..65535, or characters no host name or address has.
std::optional<LinkTarget> ParseNetworkTarget(std::string_view text);

// The target as messages name it: "COM3", "10.0.0.7:4001", "[::1]:4001",
// "rfc2217://host:4001".
std::string TargetText(const LinkTarget& target);
