// SPDX-License-Identifier: MIT
// Why a serial device would not open, in words that say what to do about it.
// A Linux user meets two causes above all: the device belongs to a group
// they are not in (dialout, usually), and another program holds it (a modem
// manager, another terminal).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

// What decides whether this user may open a device, for the advice.
struct DeviceAccess {
  std::string device;  // the path, for a command to run on it
  mode_t mode = 0;
  std::string groupName;
  uid_t owner = 0;
  uid_t user = 0;  // this process's effective user
  std::string userName;
};

// The device's mode, owner and group, with this process's user; nothing when
// it cannot be stat'ed.
std::optional<DeviceAccess> ReadDeviceAccess(const std::string& device);

// What follows the system's words for EACCES: the mode and group as ls
// shows them, then what helps. Joining the device's group is suggested only
// when its mode lets that group read and write (a new group counts from the
// next login); otherwise the advice says what does help.
std::string AccessAdvice(const DeviceAccess& access);

// An open that another program kept out, as far as needed to explain it
// again with a longer walk for the holder.
struct BusyDevice {
  std::string path;
  int err = 0;
};

struct OpenFailure {
  std::string text;
  // Set when the device is busy, its holder was not named, and a longer walk
  // over other processes' descriptors, elsewhere, may still name it.
  std::optional<BusyDevice> unnamedHolder;
};

// "PATH: strerror" ("PATH -> DEVICE: strerror" when PATH is a link to the
// device, as port-directory entries are), and for these errors more:
//   EACCES, EPERM        AccessAdvice;
//   EBUSY, EWOULDBLOCK   the programs holding it (port_holders.h), the walk
//                        for them kept to `holderWalkBudget`; when that
//                        runs out, the text says so.
OpenFailure ExplainOpenFailure(const std::string& path, int err,
                               std::chrono::milliseconds holderWalkBudget,
                               const std::atomic<bool>* stop = nullptr);
// Its text, with the walk's budget from the link's timing.
std::string DescribeOpenFailure(const std::string& path, int err);

// The errors above: what the user can mend, unlike a missing device.
bool IsAccessProblem(int err);
