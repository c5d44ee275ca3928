// SPDX-License-Identifier: MIT
// Finding a port's adapter again after it was pulled and plugged back in.
//
// A USB adapter plugged back may come back as another device (ttyUSB1 where
// it was ttyUSB0), so its COM number changes with it. udev gives such an
// adapter a lasting name, a link in /dev/serial/by-id made of its maker,
// product and serial number. A port's identity is that link, taken while the
// device is there; later, the port is whichever one leads to the device the
// link leads to now. A port without such a link (a built-in UART, a
// pseudo-terminal, a device of the port directory with no by-id name) is
// only ever found again under its own number.
//
// Thread safety: no shared state but the testing directory, set before use.
#pragma once

#include <string>

inline constexpr const char* kStableNameDirectory = "/dev/serial/by-id";

struct PortIdentity {
  int port = 0;
  std::string path;        // what the port opened (its entry, or the default device)
  std::string device;      // the device it led to ("/dev/ttyUSB0"), resolved
  std::string stableLink;  // the by-id link that led there, or empty
};

// The identity of COM `port` now; device and link empty when its device is
// not there.
PortIdentity IdentifyPort(int port);

// The port that leads to the identified adapter now: by its by-id link when
// it had one (the lowest such port), else its own number while that opens
// the same path as before (its entry back again, not the default device the
// number falls back to without one); 0 while the device is not there.
int PortOfIdentityNow(const PortIdentity& identity);

// Tests: read the lasting names from `directory`; empty restores the default.
void SetStableNameDirectoryForTesting(std::string directory);
