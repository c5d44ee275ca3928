// SPDX-License-Identifier: MIT
// Processes that hold many descriptors each, as a busy desktop or server has:
// what a walk over every process's descriptors must get through. Each child
// opens /dev/null once and duplicates it, so the crowd costs descriptor table
// entries, not open files. The children are gone when the object is.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

class DescriptorCrowd {
 public:
  // `processes` children with `descriptorsEach` descriptors each; with
  // `asUser` >= 0 the children drop to that user and group first (root only).
  DescriptorCrowd(int processes, int descriptorsEach, int asUser = -1) {
    int ready[2];
    if (pipe2(hold_, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) return;
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) RunChild(ready[1], descriptorsEach, asUser);
      if (pid > 0) children_.push_back(pid);
    }
    close(ready[1]);
    close(hold_[0]);
    hold_[0] = -1;
    // One byte from each child once its descriptors are open.
    char byte;
    for (size_t i = 0; i < children_.size(); ++i)
      if (read(ready[0], &byte, 1) == 1 && byte == 1) ++readyChildren_;
    close(ready[0]);
  }
  ~DescriptorCrowd() {
    if (hold_[1] >= 0) close(hold_[1]);  // each child's read ends, and so does it
    for (const pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  DescriptorCrowd(const DescriptorCrowd&) = delete;
  DescriptorCrowd& operator=(const DescriptorCrowd&) = delete;

  // Every child holds its descriptors.
  bool Ready() const {
    return readyChildren_ == static_cast<int>(children_.size()) && readyChildren_ > 0;
  }

 private:
  [[noreturn]] void RunChild(int ready, int descriptors, int asUser) {
    // Nothing of the parent's but the two pipe ends: the crowd holds no
    // device a test looks for.
    const unsigned low = static_cast<unsigned>(std::min(ready, hold_[0]));
    const unsigned high = static_cast<unsigned>(std::max(ready, hold_[0]));
    close_range(3, low - 1, 0);
    close_range(low + 1, high - 1, 0);
    close_range(high + 1, ~0u, 0);
    const rlim_t wanted = static_cast<rlim_t>(descriptors) + 16;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) {
      limit.rlim_cur = wanted;
      if (limit.rlim_max < wanted) limit.rlim_max = wanted;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    char ok = 1;
    const int null = open("/dev/null", O_RDONLY);
    for (int i = 1; i < descriptors && null >= 0; ++i)
      if (dup(null) < 0) ok = 0;
    if (null < 0) ok = 0;
    if (asUser >= 0 && (setgroups(0, nullptr) != 0 || setresgid(asUser, asUser, asUser) != 0 ||
                        setresuid(asUser, asUser, asUser) != 0))
      ok = 0;
    if (write(ready, &ok, 1) != 1) _exit(1);
    char byte;
    while (read(hold_[0], &byte, 1) > 0) {
    }
    _exit(0);
  }

  int hold_[2] = {-1, -1};
  std::vector<pid_t> children_;
  int readyChildren_ = 0;
};
