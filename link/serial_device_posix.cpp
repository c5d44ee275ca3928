// SPDX-License-Identifier: MIT
#include "serial_device.h"

#include "link_timing.h"
#include "port_access.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

bool SpeedConstant(uint32_t baud, speed_t* out) {
  struct Pair {
    uint32_t baud;
    speed_t constant;
  };
  static constexpr Pair kSpeeds[] = {
      {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
      {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
  };
  for (const auto& pair : kSpeeds) {
    if (pair.baud == baud) {
      *out = pair.constant;
      return true;
    }
  }
  return false;
}

std::string Describe(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

bool SerialDevice::Open(const std::string& path, bool walkForHolders) {
  Close();
  error_.clear();
  deniedAccess_ = false;
  unnamedHolder_.reset();
  const std::chrono::milliseconds walkBudget(walkForHolders ? Timing().holderWalkMs : 0);
  auto refuse = [&](int err) {
    deniedAccess_ = IsAccessProblem(err);
    const OpenFailure failure = ExplainOpenFailure(path, err, walkBudget);
    error_ = failure.text;
    unnamedHolder_ = failure.unnamedHolder;
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(errno);
  if (!isatty(fd)) {
    error_ = path + ": not a terminal";
    ::close(fd);
    return false;
  }
  // flock holds against every other open, root's included; TIOCEXCL keeps
  // other users' opens out but root ignores it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);  // before looking for the holders, so this one is not among them
    return refuse(err);
  }
  ioctl(fd, TIOCEXCL);
  haveOriginal_ = tcgetattr(fd, &original_) == 0;
  fd_ = fd;
  return true;
}

bool SerialDevice::Apply(const LineSettings& s) {
  if (fd_ < 0) return false;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) {
    error_ = Describe("tcgetattr", errno);
    return false;
  }
  speed_t speed;
  if (!SpeedConstant(s.baudRate, &speed)) {
    error_ = "unsupported speed " + std::to_string(s.baudRate);
    return false;
  }
  tcflag_t size;
  switch (s.byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: error_ = "unsupported data bits"; return false;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= size | CREAD | CLOCAL;
  switch (s.parity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: error_ = "unsupported parity"; return false;
  }
  switch (s.stopBits) {
    case 0: break;
    // A UART sends one and a half stop bits when asked for two at 5 data bits.
    case 1:
    case 2: t.c_cflag |= CSTOPB; break;
    default: error_ = "unsupported stop bits"; return false;
  }
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) {
    error_ = Describe("tcsetattr", errno);
    return false;
  }
  // tcsetattr succeeds when any one change took; read back what the driver kept.
  termios check{};
  if (tcgetattr(fd_, &check) != 0 || cfgetospeed(&check) != speed ||
      (check.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) !=
          (t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB))) {
    error_ = "device refused the line settings";
    return false;
  }
  return true;
}

void SerialDevice::Purge() {
  if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
}

void SerialDevice::DropDtr() {
  if (fd_ < 0) return;
  int dtr = TIOCM_DTR;
  ioctl(fd_, TIOCMBIC, &dtr);
}

void SerialDevice::Close() {
  if (fd_ < 0) return;
  if (haveOriginal_) tcsetattr(fd_, TCSANOW, &original_);
  // Exclusive mode belongs to the terminal, not to this descriptor: clear it,
  // or the next non-root open fails while anyone else holds the device.
  ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  haveOriginal_ = false;
}

void SerialDevice::TakeFrom(SerialDevice& other) {
  if (&other == this) return;
  Close();
  fd_ = other.fd_;
  haveOriginal_ = other.haveOriginal_;
  original_ = other.original_;
  other.fd_ = -1;
  other.haveOriginal_ = false;
}

size_t SerialDevice::WriteNow(const uint8_t* data, size_t count) {
  if (fd_ < 0) return 0;
  size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd_, data + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return written;
}

SerialDevice::ReadStatus SerialDevice::ReadAvailable(uint8_t* buffer, size_t capacity,
                                                     size_t* got) {
  *got = 0;
  if (fd_ < 0) return ReadStatus::kHangUp;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return ReadStatus::kData;
    }
    // With VMIN = VTIME = 0 the terminal driver returns 0 when nothing waits,
    // before it looks at O_NONBLOCK; a gone device shows as an error or in
    // poll's flags instead.
    if (n == 0) return ReadStatus::kNothing;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return ReadStatus::kNothing;
    if (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF)
      return ReadStatus::kHangUp;
    // Framing or parity trouble: drop the pass, keep the port.
    return ReadStatus::kNothing;
  }
}

size_t SerialDevice::Write(const uint8_t* data, size_t count,
                           std::chrono::steady_clock::time_point deadline, int wakeFd) {
  if (fd_ < 0) return 0;
  size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd_, data + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      tcflush(fd_, TCOFLUSH);
      return written;
    }
    if (!WaitWritable(fd_, wakeFd, deadline)) return written;
  }
  // Wait for the line to take the bytes, as a completed serial write does;
  // the same deadline bounds it. Not every driver reports its queue.
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    const int wait = MillisecondsUntil(deadline);
    if (wait == 0) break;
    pollfd wake = {wakeFd, POLLIN, 0};
    if (::poll(&wake, wakeFd >= 0 ? 1 : 0, 1) > 0) break;
  }
  return written;
}
