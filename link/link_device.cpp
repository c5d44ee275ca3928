// SPDX-License-Identifier: MIT
#include "link_device.h"

#include <poll.h>

#include <cerrno>

short WaitReadable(int fd, int wakeFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return POLLERR;
    // The wake descriptor is checked first, so it wins when data is waiting as well.
    if (fds[1].revents) return 0;
    return fds[0].revents;
  }
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  if (deadline == Clock::time_point::max()) return -1;
  // The cast drops fractions: with 0.6 ms left this gives 0, which WaitWritable treats as a passed
  // deadline.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool WaitWritable(int fd, int wakeFd, std::chrono::steady_clock::time_point deadline) {
  const int wait = MillisecondsUntil(deadline);
  if (wait == 0) return false;
  pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
  const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, wait);
  // An interrupted poll leaves revents at their initial 0, so the checks below fall through to
  // true and the writer tries again.
  if (ready < 0 && errno != EINTR) return false;
  if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return false;
  if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  return true;
}
