// SPDX-License-Identifier: MIT
// Another program holding a device: the flock utility, which takes the
// device's lock and runs `sleep` while it holds it, until the object goes;
// and a lock whose taker has gone.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

struct LockHolder {
  explicit LockHolder(const std::string& path) {
    pid = fork();
    if (pid == 0) {
      execlp("flock", "flock", "--nonblock", path.c_str(), "sleep", "30",
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~LockHolder() {
    if (pid <= 0) return;
    // sleep is flock's child: ending flock leaves it to finish on its own,
    // so it goes first, found through /proc by its parent.
    KillChildrenOf(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  pid_t pid = -1;

 private:
  static void KillChildrenOf(pid_t parent) {
    const std::string children =
        "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    if (FILE* file = fopen(children.c_str(), "r")) {
      int child = 0;
      while (fscanf(file, "%d", &child) == 1) kill(child, SIGTERM);
      fclose(file);
    }
  }
};

// A device lock whose taker is gone: the taker locked the device, left the
// descriptor to a child of its own and ended, so /proc/locks gives a process
// that no longer exists while the child (the keeper) still holds the device.
// This process adopts the keeper (it becomes a subreaper) and ends it with
// the object. The keeper calls itself `name` (at most 15 bytes).
struct OrphanedLock {
  OrphanedLock(const std::string& path, const std::string& name) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int report[2];
    if (pipe2(control_, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) return;
    taker = fork();
    if (taker == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      pid_t child = -1;
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) child = fork();
      if (child == 0) {
        prctl(PR_SET_NAME, name.c_str());
        close(control_[1]);
        char byte;
        while (read(control_[0], &byte, 1) > 0) {
        }
        _exit(0);
      }
      if (write(report[1], &child, sizeof child) != sizeof child) _exit(1);
      _exit(0);
    }
    close(report[1]);
    if (read(report[0], &keeper, sizeof keeper) != sizeof keeper) keeper = -1;
    close(report[0]);
    close(control_[0]);
    waitpid(taker, nullptr, 0);
  }
  ~OrphanedLock() {
    close(control_[1]);
    if (keeper > 0) waitpid(keeper, nullptr, 0);
  }
  OrphanedLock(const OrphanedLock&) = delete;
  OrphanedLock& operator=(const OrphanedLock&) = delete;

  pid_t taker = -1;   // gone once the constructor returns
  pid_t keeper = -1;  // holds the device

 private:
  int control_[2] = {-1, -1};
};
