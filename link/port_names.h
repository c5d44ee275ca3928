// SPDX-License-Identifier: MIT
// COM port numbers on Linux.
//
// COM port n is the entry "COM<n>" of the port directory: a symlink to a device
// node (COM7 -> /dev/ttyUSB0, or to a pseudo-terminal). The directory is
// $SCHEDUTIL_PORT_DIR, or kDefaultPortDirectory when that is unset or empty.
// Where the directory has no entry COM<n>, n maps to a fixed device:
//   COM1-COM32   -> /dev/ttyS0   .. /dev/ttyS31
//   COM33-COM64  -> /dev/ttyUSB0 .. /dev/ttyUSB31
//   COM65-COM96  -> /dev/ttyACM0 .. /dev/ttyACM31
// and any other number has no device.
#pragma once

#include <string>

inline constexpr const char* kPortDirectoryVariable = "SCHEDUTIL_PORT_DIR";
inline constexpr const char* kDefaultPortDirectory = "/etc/schedutil/ports";

std::string PortDirectory();
// The entry's path in the port directory, whether or not it exists.
std::string PortEntryPath(int portNumber);
// The fixed device of the default mapping, or "" when n has none.
std::string DefaultDeviceForPort(int portNumber);
// What OpenPort opens for port n: the directory entry when there is one
// (COM<n> itself, else the first entry whose name gives n), else the default
// device; "" when n names nothing.
std::string DevicePathForPort(int portNumber);
// The device that COM n opens now, as people know it: "ttyUSB0" for
// /dev/ttyUSB0, "pts/5" for a pseudo-terminal, the full path for a device
// elsewhere; "" when n names nothing or its device is not there.
std::string DeviceNameOfPort(int portNumber);
// The number of a port-directory entry name: "COM" in any case followed by
// decimal digits only ("com5" and "COM05" are port 5). 0 for any other name;
// a number too long for an int comes back as INT_MAX.
int PortNumberOfEntryName(const std::string& name);
// The port a user typed as a connection target: "COM4", "com4", "COM04" or
// "4" (blanks around it allowed) is port 4. 0 for anything else, port 0
// included.
int PortNumberOfTarget(std::string target);
// The COM number of a default-mapped device name such as "ttyUSB2", or 0.
int PortForDefaultDevice(const std::string& deviceName);
