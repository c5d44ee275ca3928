// SPDX-License-Identifier: MIT
// Another user who shares a folder with root through its group: a child
// process with the unprivileged user id 65534 and that group only, as
// `setpriv --reuid=65534 --regid=GROUP --clear-groups` would start it. It runs
// `work` until it is stopped: `work` writes one byte to its ready descriptor
// once it is set to race, and what it writes to its report descriptor comes
// back from Stop(). Only root may start one.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

class GroupMember {
 public:
  static constexpr uid_t kUser = 65534;

  // `work(ready, report)` runs in the child once it has dropped to the
  // member; the constructor returns when `work` said it is ready, or ended
  // (Started() tells which).
  GroupMember(gid_t group, const std::function<void(int ready, int report)>& work) {
    int ready[2], report[2];
    if (pipe(ready) != 0) return;
    if (pipe(report) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(report[0]);
      if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
          setresuid(kUser, kUser, kUser) != 0)
        _exit(2);
      work(ready[1], report[1]);
      _exit(0);
    }
    close(ready[1]);
    close(report[1]);
    report_ = report[0];
    char byte = 0;
    started_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~GroupMember() { Stop(); }
  GroupMember(const GroupMember&) = delete;
  GroupMember& operator=(const GroupMember&) = delete;

  bool Started() const { return started_; }

  // Ends the member and returns everything it reported.
  std::string Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (report_ >= 0) {
      char chunk[4096];
      for (ssize_t n; (n = read(report_, chunk, sizeof chunk)) > 0;)
        reported_.append(chunk, static_cast<size_t>(n));
      close(report_);
      report_ = -1;
    }
    return reported_;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  bool started_ = false;
  std::string reported_;
};
