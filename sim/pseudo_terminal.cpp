// SPDX-License-Identifier: MIT
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sim {
namespace {

// Opens a pseudo-terminal pair, names its slave end through a symbolic link and writes to a
// descriptor within a time limit. PseudoTerminal::Open builds the object step by step; on a
// failure the error text is made from errno first, then the unique_ptr closes whatever was opened.
// The link functions work on plain paths, so the caller creates and removes the link and must pass
// the same slave path to both.
std::string OsError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::Open(std::string* error) {
  std::unique_ptr<PseudoTerminal> pty(new PseudoTerminal);
  pty->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->master_ < 0) {
    *error = OsError("posix_openpt");
    return nullptr;
  }
  char name[128];
  // The slave cannot be opened until unlockpt has run, so this comes before the open below.
  if (grantpt(pty->master_) != 0 || unlockpt(pty->master_) != 0 ||
      ptsname_r(pty->master_, name, sizeof name) != 0) {
    *error = OsError("pseudo-terminal setup");
    return nullptr;
  }
  pty->slavePath_ = name;
  pty->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->slave_ < 0) {
    *error = OsError(("open " + pty->slavePath_).c_str());
    return nullptr;
  }
  // Raw from the start: a cooked line would echo the utility's frames back to
  // it and eat 0x11 and 0x13 as flow control before the utility sets its modes.
  termios mode{};
  if (tcgetattr(pty->slave_, &mode) != 0) {
    *error = OsError("tcgetattr");
    return nullptr;
  }
  cfmakeraw(&mode);
  cfsetispeed(&mode, B9600);
  cfsetospeed(&mode, B9600);
  if (tcsetattr(pty->slave_, TCSANOW, &mode) != 0) {
    *error = OsError("tcsetattr");
    return nullptr;
  }
  // WriteWithin depends on this: on a blocking master, write() itself could wait past the bound.
  const int flags = fcntl(pty->master_, F_GETFL);
  if (flags < 0 || fcntl(pty->master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    *error = OsError("fcntl O_NONBLOCK");
    return nullptr;
  }
  return pty;
}

PseudoTerminal::~PseudoTerminal() { Close(); }

void PseudoTerminal::Close() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  // Marks both ends as closed, so a second call, such as the destructor's after an explicit
  // Close(), cannot close a descriptor number that has since been reused.
  master_ = slave_ = -1;
}

size_t PseudoTerminal::UnreadBySlave() const {
  int count = 0;
  if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

bool WriteWithin(int fd, const uint8_t* data, size_t n, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written > 0) {
      data += written;
      n -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return false;
    // Cut to whole milliseconds, so with less than 1 ms left the write gives up instead of
    // spinning on zero timeouts.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    // A timeout or EINTR leaves revents at zero; the loop then retries the write and checks the
    // time left again.
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLERR | POLLNVAL)) return false;
  }
  return true;
}

bool CreatePortLink(const std::string& portDir, int com, const std::string& target,
                    std::string* linkPath, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(portDir, ec);
  if (ec) {
    *error = "cannot create " + portDir + ": " + ec.message();
    return false;
  }
  const fs::path link = fs::path(portDir) / ("COM" + std::to_string(com));
  // symlink_status looks at the link itself, so a link whose target is gone is still found and
  // replaced.
  const fs::file_status status = fs::symlink_status(link, ec);
  if (fs::is_symlink(status)) {
    fs::remove(link, ec);
  } else if (fs::exists(status)) {
    *error = link.string() + " exists and is not a link";
    return false;
  }
  fs::create_symlink(target, link, ec);
  if (ec) {
    *error = "cannot create " + link.string() + ": " + ec.message();
    return false;
  }
  *linkPath = link.string();
  return true;
}

void RemovePortLink(const std::string& linkPath, const std::string& target) {
  std::error_code ec;
  if (std::filesystem::read_symlink(linkPath, ec) == target && !ec)
    std::filesystem::remove(linkPath, ec);
}

}  // namespace sim
