// SPDX-License-Identifier: MIT
#include "silent_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

SilentPort::SilentPort(const std::string& portDir, int com) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return;
  const char* name = ptsname(master_);
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || !name) {
    close(master_);
    master_ = -1;
    return;
  }
  devicePath_ = name;
  // No slave descriptor is kept here: the line hangs up for the master once
  // the last opener closes it, which is how a test sees a probe closed.
  const std::string link = portDir + "/COM" + std::to_string(com);
  std::error_code error;
  std::filesystem::create_symlink(devicePath_, link, error);
  if (!error) linkPath_ = link;
}

SilentPort::~SilentPort() {
  if (!linkPath_.empty()) unlink(linkPath_.c_str());
  if (master_ >= 0) close(master_);
}

bool SilentPort::ClosedAfterUse() const {
  // A fresh pseudo-terminal reports no hang-up until its slave end was
  // opened once and closed by everyone.
  pollfd master = {master_, POLLIN, 0};
  return poll(&master, 1, 0) > 0 && (master.revents & POLLHUP);
}

int DescriptorsOpenOn(const std::string& devicePath) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target == devicePath) ++count;
  }
  return count;
}
