// SPDX-License-Identifier: MIT
// Notices that serial ports may have come or gone, so that a list of them can
// follow plugging and unplugging. No port is opened or enumerated here: the
// watcher only says "look again".
//
// Two sources, both optional:
//   - kernel uevents (a NETLINK_KOBJECT_UEVENT socket bound to the kernel's
//     group, or whatever descriptor a test hands in): a message of subsystem
//     tty counts; a malformed one is skipped;
//   - inotify on the port directory (port_names.h): an entry made, removed,
//     renamed or changed. While the directory does not exist, its nearest
//     existing ancestor is watched instead, so its creation is seen too.
// A burst of events gives one call, kCoalesceDelay after its first event. A
// tty uevent also gives one more call kSettleDelay after the last of them:
// the kernel tells before udev has given the device its group and links.
//
// Concurrency contract:
//   - The constructor starts one thread; it alone reads the sources and calls
//     `portsMayHaveChanged`. The callback runs on that thread, so it must be
//     short and must never wait for the thread that owns the watcher (it
//     posts to that thread instead); it must not call Stop.
//   - Stop (and the destructor) may be called from any one thread but the
//     watcher's: it writes a byte to the stop pipe, which the thread polls
//     beside its sources, and joins. Every wait in the thread is that poll,
//     so a stop gets through at once; a callback under way finishes first.
//   - problem() is set before the thread starts and read-only afterwards.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

class PortWatcher {
 public:
  static constexpr std::chrono::milliseconds kCoalesceDelay{100};
  static constexpr std::chrono::milliseconds kSettleDelay{1000};
  // A uevent is at most a page; a longer message is skipped.
  static constexpr size_t kUeventLimit = 4096;

  // Watches `portDirectory` and reads uevents from `ueventSource` (owned and
  // closed by the watcher; -1 for none).
  PortWatcher(std::string portDirectory, int ueventSource,
              std::function<void()> portsMayHaveChanged);
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // The kernel's uevents of this machine, non-blocking; -1, with the reason
  // in `error`, where the socket cannot be had (a container may refuse it).
  static int OpenKernelUevents(std::string* error);

  void Stop();

  // What cannot be watched, in words ("uevents: ...", "port directory:
  // ..."); empty when every source given is watched.
  const std::string& problem() const { return problem_; }

 private:
  class DirectoryWatch;
  void Run();

  std::string portDirectory_;
  int ueventFd_ = -1;
  int inotifyFd_ = -1;
  int stopRead_ = -1;
  int stopWrite_ = -1;
  std::function<void()> portsMayHaveChanged_;
  std::string problem_;
  std::unique_ptr<DirectoryWatch> watch_;  // the thread's alone once it runs
  std::thread thread_;
};

// One uevent message, as the kernel sends it: "ACTION@DEVPATH" then
// "KEY=VALUE" strings, each ending in a NUL. True when it is well formed,
// names an ACTION, and its SUBSYSTEM is tty.
bool IsTtyUevent(std::span<const char> message);
