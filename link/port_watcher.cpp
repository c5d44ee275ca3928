// SPDX-License-Identifier: MIT
#include "port_watcher.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The kernel's own multicast group of uevents (udev re-sends on group 2).
constexpr unsigned kKernelUeventGroup = 1;
// Reads per source and wake: a flood of events still lets the stop pipe and
// the calls through.
constexpr int kMostReadsPerWake = 64;
// Folders made one after another while the watch moves down to them.
constexpr int kMostRewatches = 16;

constexpr uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kAncestorEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// The watches on the port directory or, while it is missing, on its nearest
// ancestor that exists.
class PortWatcher::DirectoryWatch {
 public:
  DirectoryWatch(int inotifyFd, std::string directory)
      : fd_(inotifyFd), directory_(std::move(directory)) {
    while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
  }

  // Watches the directory again, or its ancestor. True when the directory
  // itself is watched.
  bool Rewatch() {
    for (int attempt = 0; attempt < kMostRewatches; ++attempt) {
      Forget();
      directoryWd_ = inotify_add_watch(fd_, directory_.c_str(), kDirectoryEvents);
      if (directoryWd_ >= 0) return true;
      // The path has finitely many ancestors; "/" always exists.
      std::string up = ParentOf(directory_);
      for (;; up = ParentOf(up)) {
        ancestorWd_ = inotify_add_watch(fd_, up.c_str(), kAncestorEvents);
        if (ancestorWd_ >= 0 || up == "/" || up == ".") break;
      }
      // A folder made below the ancestor before its watch gave no event.
      struct stat info {};
      if (stat(ChildToward(up).c_str(), &info) != 0) return false;
    }
    return false;
  }

  // True when the event may change the ports; watches again where the
  // directory or its ancestor came or went.
  bool Take(const inotify_event& event) {
    if (event.wd == ancestorWd_) {
      Rewatch();
      return directoryWd_ >= 0;
    }
    if (event.wd != directoryWd_) return false;  // a watch given up already
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) Rewatch();
    return true;
  }

 private:
  // The next folder of the directory's path below `ancestor`.
  std::string ChildToward(const std::string& ancestor) const {
    size_t from = 0;
    if (ancestor == "/")
      from = 1;
    else if (ancestor != ".")
      from = ancestor.size() + 1;
    return directory_.substr(0, directory_.find('/', from));
  }
  void Forget() {
    for (int* wd : {&directoryWd_, &ancestorWd_}) {
      if (*wd >= 0) inotify_rm_watch(fd_, *wd);
      *wd = -1;
    }
  }

  int fd_;
  std::string directory_;
  int directoryWd_ = -1;
  int ancestorWd_ = -1;
};

namespace {

// Everything readable now from the inotify descriptor; true when an event may
// change the ports.
template <class Watch>
bool DrainInotify(int fd, Watch& watch) {
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (int reads = 0; reads < kMostReadsPerWake; ++reads) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    size_t at = 0;
    while (at + sizeof(inotify_event) <= static_cast<size_t>(got)) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      at += sizeof(inotify_event) + event.len;
      if (event.mask & IN_Q_OVERFLOW)
        changed = true;  // lost events: look anyway
      else if (watch.Take(event))
        changed = true;
    }
  }
  return changed;
}

enum class UeventRead { kNothing, kTty, kGone };

// Reads what is waiting on the uevent source; kGone when it has ended or
// failed for good.
UeventRead DrainUevents(int fd) {
  UeventRead result = UeventRead::kNothing;
  char buffer[PortWatcher::kUeventLimit];
  for (int reads = 0; reads < kMostReadsPerWake; ++reads) {
    sockaddr_nl sender{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      // The kernel dropped uevents for want of room: ports may have changed.
      if (errno == ENOBUFS) {
        result = UeventRead::kTty;
        continue;
      }
      return UeventRead::kGone;
    }
    if (got == 0) return UeventRead::kGone;  // a stream or pair whose writer has gone
    if (message.msg_flags & MSG_TRUNC) continue;
    // On a netlink socket only the kernel (port id 0) speaks for the devices.
    if (message.msg_namelen >= sizeof(sockaddr_nl) && sender.nl_family == AF_NETLINK &&
        sender.nl_pid != 0)
      continue;
    if (IsTtyUevent(std::span<const char>(buffer, static_cast<size_t>(got))))
      result = UeventRead::kTty;
  }
  return result;
}

int PollTimeout(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  std::optional<Clock::time_point> next = a;
  if (b && (!next || *b < *next)) next = b;
  if (!next) return -1;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

}  // namespace

bool IsTtyUevent(std::span<const char> message) {
  if (message.empty() || message.size() > PortWatcher::kUeventLimit) return false;
  if (message.back() != '\0') return false;  // every string ends in a NUL
  const std::string_view all(message.data(), message.size() - 1);
  size_t at = 0;
  bool first = true;
  bool action = false;
  std::string_view subsystem;
  while (at <= all.size()) {
    const size_t end = std::min(all.find('\0', at), all.size());
    const std::string_view part = all.substr(at, end - at);
    at = end + 1;
    if (first) {
      // "add@/devices/...": udev's own messages ("libudev") have no '@'.
      const size_t mark = part.find('@');
      if (mark == std::string_view::npos || mark == 0 || mark + 1 == part.size()) return false;
      first = false;
      continue;
    }
    const size_t equals = part.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    const std::string_view key = part.substr(0, equals);
    if (key == "ACTION") action = equals + 1 < part.size();
    if (key == "SUBSYSTEM") subsystem = part.substr(equals + 1);
  }
  return action && subsystem == "tty";
}

int PortWatcher::OpenKernelUevents(std::string* error) {
  const int fd =
      socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) {
    if (error) *error = std::string("uevents: ") + std::strerror(errno);
    return -1;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kKernelUeventGroup;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (error) *error = std::string("uevents: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

PortWatcher::PortWatcher(std::string portDirectory, int ueventSource,
                         std::function<void()> portsMayHaveChanged)
    : portDirectory_(std::move(portDirectory)),
      ueventFd_(ueventSource),
      portsMayHaveChanged_(std::move(portsMayHaveChanged)) {
  int stop[2];
  if (pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
    problem_ = std::string("stop pipe: ") + std::strerror(errno);
    return;  // no thread: without a way to stop it, none may run
  }
  stopRead_ = stop[0];
  stopWrite_ = stop[1];
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) {
    problem_ = std::string("port directory: ") + std::strerror(errno);
  } else {
    // Watched before the constructor returns: a change made just after it is seen.
    watch_ = std::make_unique<DirectoryWatch>(inotifyFd_, portDirectory_);
    watch_->Rewatch();
  }
  thread_ = std::thread([this] { Run(); });
}

PortWatcher::~PortWatcher() {
  Stop();
  for (int fd : {ueventFd_, inotifyFd_, stopRead_, stopWrite_})
    if (fd >= 0) close(fd);
}

void PortWatcher::Stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  // The pipe holds a byte whatever the thread does; a full pipe has one already.
  while (write(stopWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void PortWatcher::Run() {
  pollfd sources[3] = {{stopRead_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}, {ueventFd_, POLLIN, 0}};
  std::optional<Clock::time_point> callAt;
  std::optional<Clock::time_point> settleAt;
  for (;;) {
    const int ready = poll(sources, 3, PollTimeout(callAt, settleAt));
    if (ready < 0 && errno != EINTR) return;  // only a fault of the program itself
    if (ready > 0) {
      if (sources[0].revents) return;
      bool changed = false;
      if (sources[1].revents) changed = DrainInotify(inotifyFd_, *watch_);
      if (sources[2].revents) {
        const UeventRead read = DrainUevents(ueventFd_);
        if (read == UeventRead::kGone || (sources[2].revents & (POLLERR | POLLNVAL)))
          sources[2].fd = -1;  // poll skips it from now on
        if (read == UeventRead::kTty) {
          changed = true;
          settleAt = Clock::now() + kSettleDelay;
        }
      }
      if (changed && !callAt) callAt = Clock::now() + kCoalesceDelay;
    }
    const Clock::time_point now = Clock::now();
    const bool callDue = callAt && now >= *callAt;
    const bool settleDue = settleAt && now >= *settleAt;
    if (callDue) callAt.reset();
    if (settleDue) settleAt.reset();
    if (callDue || settleDue) portsMayHaveChanged_();
  }
}
