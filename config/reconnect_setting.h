// SPDX-License-Identifier: MIT
// Whether the window reconnects by itself after a lost connection: value
// "Reconnect" ("1" or "0") of the key that remembers the language, kept the
// same way (never created; not remembered where this user may not write it).
#pragma once

inline constexpr const char* kReconnectValueName = "Reconnect";

// Off when the key or the value is missing or holds anything but "1".
bool ReadReconnectSetting();
void WriteReconnectSetting(bool on);
