// SPDX-License-Identifier: MIT
// The serial device servers connected to before ("10.0.0.7:4001",
// "rfc2217://host:4001"), newest first: value "RecentServers" of the key the
// language is remembered in (language_setting.h), so it follows the same
// rules: kept only where the key exists and this user may write the store,
// never created. Stored as one value, the targets separated by blanks (a
// target has none).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* kRecentServersValueName = "RecentServers";
inline constexpr size_t kMostRecentServers = 8;
// Room for "rfc2217://", the longest host name and a port.
inline constexpr size_t kLongestServerText = 300;

// The remembered targets, newest first: at most kMostRecentServers, each
// non-empty, at most kLongestServerText bytes of printable ASCII; anything
// else in the store is passed over. Duplicates (ignoring case) are kept once.
std::vector<std::string> ReadRecentServers();

// Puts `target` first (it is stored only if it would be read back) and keeps
// the newest kMostRecentServers. Nothing is written when that changes nothing.
void RememberRecentServer(const std::string& target);
