// SPDX-License-Identifier: MIT
#include "link_target.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";

// Only `text` is lowered, so `prefix` must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::optional<uint16_t> ParseTcpPort(std::string_view text) {
  // Five digits at most keep the value at 99999 or less, so it cannot overflow; "65536" gets past
  // this and fails the range check below.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// Letters, digits, '-', '.' and '_': what host names and IPv4 addresses use.
bool IsHostName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

// Hex digits, ':' and '.' (an embedded IPv4 tail), and a zone after '%'.
bool IsIpv6Address(std::string_view text) {
  const size_t zone = text.find('%');
  // Without a '%' the position is npos and the whole text is the address. "fe80::1%eth0" splits
  // into "fe80::1" and "eth0"; an empty zone is refused by IsHostName.
  const std::string_view address = text.substr(0, zone);
  if (address.find(':') == std::string_view::npos) return false;
  const bool addressOk = std::all_of(address.begin(), address.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
  return addressOk && (zone == std::string_view::npos || IsHostName(text.substr(zone + 1)));
}

// Returns a view into the caller's text, which must outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

}  // namespace

// Strips blanks and the scheme, then splits host from port in one of three ways, chosen by a
// leading bracket or the number of colons. Only the characters are checked, and nothing is looked
// up: "COM3" passes as a host name, so this cannot tell serial names from network ones.
std::optional<LinkTarget> ParseNetworkTarget(std::string_view text) {
  text = Trimmed(text);
  LinkTarget target;
  if (StartsWithNoCase(text, kRfc2217Scheme)) {
    target.rfc2217 = true;
    text.remove_prefix(kRfc2217Scheme.size());
  }
  std::string_view host;
  std::string_view portText;
  bool portGiven = false;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:4001" the bracket closes at index 4, so the host is the three characters "::1"
    // and the rest is ":4001".
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      // Only a port may follow the bracket; "[::1]4001" is refused.
      if (rest.front() != ':') return std::nullopt;
      portText = rest.substr(1);
      portGiven = true;
    }
    if (!IsIpv6Address(host)) return std::nullopt;
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    // Several colons and no brackets: an IPv6 address alone, its port the default.
    host = text;
    if (!IsIpv6Address(host)) return std::nullopt;
  } else {
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      portText = text.substr(colon + 1);
      portGiven = true;
    }
    // Also refuses an empty host, as in ":4001" or a scheme with nothing behind it.
    if (!IsHostName(host)) return std::nullopt;
  }
  target.host = std::string(host);
  target.tcpPort = kDefaultTcpPort;
  // The flag tells "host", which gets the default port, from "host:", whose empty port text is
  // refused.
  if (portGiven) {
    const auto port = ParseTcpPort(portText);
    if (!port) return std::nullopt;
    target.tcpPort = *port;
  }
  return target;
}

std::string TargetText(const LinkTarget& target) {
  if (!target.IsNetwork()) return "COM" + std::to_string(target.comPort);
  // Only an IPv6 host contains a colon. The brackets keep its last group apart from the port, so
  // ParseNetworkTarget can read the text back.
  const bool v6 = target.host.find(':') != std::string::npos;
  std::string text = target.rfc2217 ? std::string(kRfc2217Scheme) : std::string();
  text += v6 ? "[" + target.host + "]" : target.host;
  return text + ":" + std::to_string(target.tcpPort);
}
