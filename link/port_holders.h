// SPDX-License-Identifier: MIT
// Who holds a serial device that another program keeps busy. Two ways:
//   the lock  this program, and most that open serial ports, take the device
//             with flock; /proc/locks gives the lock's taker by the device's
//             inode. One short read, however much the machine runs.
//   the walk  every process's descriptors under /proc/<pid>/fd, for a holder
//             that took no lock (TIOCEXCL alone) or whose taker has gone. It
//             costs a readlink per descriptor, seconds on a machine with a
//             million of them, so it keeps to a time budget and can be stopped.
// Process names are chosen by the processes themselves: they come back
// printable (PrintableProcessName), never as raw bytes.
//
// Thread safety: no shared state; any thread, any number at once. `stop` may
// be set from another thread while a walk runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PortHolders {
  std::vector<std::string> names;  // "name (pid N)"; this process is never among them
  // Nobody named, and the walk did not get through every process (it had no
  // time, ran out of it, or was stopped): a longer walk may still name one.
  bool unfinished = false;
};

// Each byte outside printable ASCII becomes '?': no escape sequence, control
// character or malformed text of another process reaches a terminal or a label.
std::string PrintableProcessName(std::string_view raw);

// The processes that hold a flock lock on the file with inode `inode` on the
// filesystem `device` (st_dev), from the text of /proc/locks. Waiters ("->")
// hold nothing; locks of other kinds do not keep a flock out.
std::vector<pid_t> FlockTakers(std::string_view locks, uint64_t device, uint64_t inode);

// The lock first; when it names no live process, the walk for at most
// `walkBudget` (zero: no walk). `stop` ends a walk early.
PortHolders FindPortHolders(const std::string& devicePath, std::chrono::milliseconds walkBudget,
                            const std::atomic<bool>* stop = nullptr);

// The walk alone, until `deadline` or `stop`.
PortHolders ProcessesWithOpen(const std::string& devicePath,
                              std::chrono::steady_clock::time_point deadline,
                              const std::atomic<bool>* stop = nullptr);
