// SPDX-License-Identifier: MIT
// The ports present as a person recognises them in a list:
//   "COM33 — ttyUSB0 — FTDI FT232R USB UART (A50285BI)"
//   "COM1 — ttyS0 — no access: group dialout"
//   "COM5 — pts/3 — held by minicom (pid 4242)"
// A USB adapter is named by the manufacturer, product and serial number of
// the USB device above its tty in sysfs; parts that are missing are left
// out, and a built-in UART or a pseudo-terminal shows its device alone.
//
// Nothing here opens a device: whether this user may use it comes from
// access(2), and its holder from the lock table alone (port_holders.h, no
// walk over other processes' descriptors), so a refresh stays quick on the
// user-interface thread.
//
// Sysfs attributes are read as hostile text: at most kAttributeReadLimit
// bytes, the first line only, printable ASCII only, at most
// kAttributeShownLength characters.
//
// Thread safety: no state of its own; the enumeration's rules apply
// (port_enumeration.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "port_access.h"

inline constexpr size_t kAttributeReadLimit = 256;
inline constexpr size_t kAttributeShownLength = 64;

struct PortDescription {
  int number = 0;
  std::string device;   // "ttyUSB0", "pts/5"
  std::string adapter;  // "FTDI FT232R USB UART (A50285BI)"; empty when not USB
  std::string problem;  // why this user cannot use it now; empty when nothing is known
};

// The ports present (EnumeratePresentPorts), ascending by number, each once.
// Empty when there are none, or when neither source can be read.
std::vector<PortDescription> DescribePresentPorts();

// "COM33 — ttyUSB0 — FTDI FT232R USB UART (A50285BI)": the parts that are
// there, joined by " — ".
std::string PortDescriptionText(const PortDescription& port);

// The USB adapter behind the tty class entry `ttyName` under `sysfsRoot`:
// "MANUFACTURER PRODUCT (SERIAL)" with the missing parts left out; empty
// when no USB device is above it.
std::string UsbAdapterText(const std::string& sysfsRoot, const std::string& ttyName);

// Why this user could not open `path` now, without opening it: "no access:
// group dialout" (or the mode, where no group helps), or "held by NAME (pid
// N)" for another process's lock on it; empty when nothing stands in the way
// as far as these tell.
std::string PortProblem(const std::string& path);

// The words for a device this user may not read and write, as PortProblem
// gives them.
std::string NoAccessText(const DeviceAccess& access);
