// SPDX-License-Identifier: MIT
// The COM ports present, and the process-wide list that the search asks.
//
// Two sources name the ports present:
//  - the port directory (port_names.h): every entry "COM<n>" ("COM" in any
//    case, then decimal digits only) whose link target exists;
//  - sysfs: every entry of <sysfs>/class/tty that is backed by a device and has
//    a default COM number (ttyS, ttyUSB, ttyACM). A ttyS slot without a UART
//    and any tty that is a kernel console are left out.
// A directory entry that resolves to /dev/<name> claims that device: the sysfs
// entry <name> is then not counted again. A directory entry also claims its
// number, unplugged or not: a sysfs device whose default number has an entry
// is left out, since OpenPort would open the entry for that number, never the
// device. Numbers outside 1..255 are skipped, since the list holds one byte
// per port.
//
// Thread safety: the list is process-wide behind one lock; the program calls
// these from the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Empties `found`, appends one number per port present (unsorted), returns
// the count; -1 when neither the port directory nor the sysfs tty class can
// be opened. An empty but readable source counts as 0 ports.
int EnumerateComPorts(std::vector<int>& found);

// A port present, with the names a person knows its device by.
struct PresentPort {
  int number = 0;
  // What opening the port opens: its directory entry, or the default device.
  std::string path;
  // "ttyUSB0", "pts/5"; the full path of a device outside the device root.
  std::string device;
  // The device's entry in the sysfs tty class; empty when it has none, as a
  // pseudo-terminal has none.
  std::string ttyName;
};
// The same ports as EnumerateComPorts, in the same order, with their names.
int EnumeratePresentPorts(std::vector<PresentPort>& found);
// The sysfs root the enumeration reads ("/sys" unless a test changed it).
std::string EnumerationSysfsRoot();

// Rebuilds the list from a fresh enumeration, in ascending order (equal
// numbers keep their order); every number 1..255 when enumeration is
// impossible. Returns the new length.
int RefreshPortList();

// The ports one pass of the search asks: the list rebuilt (RefreshPortList),
// in ascending order; empty when there is none.
std::vector<int> PortsToSearch();

// Tests: the list as it stands.
std::vector<uint8_t> CurrentPortList();
// Tests: read sysfs below `sysfsRoot` (default "/sys") and match directory
// entries against device nodes in `devRoot` (default "/dev"); an empty string
// restores the default.
void SetEnumerationRootsForTesting(std::string sysfsRoot, std::string devRoot = {});
