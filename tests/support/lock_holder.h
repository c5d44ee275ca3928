// Another program holding a device: the flock utility, which takes the
// device's lock and runs `sleep` while it holds it, until the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

struct LockHolder {
  explicit LockHolder(const std::string& path) {
    pid = fork();
    if (pid == 0) {
      execlp("flock", "flock", "--nonblock", path.c_str(), "sleep", "30", static_cast<char*>(nullptr));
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
    const std::string children = "/proc/" + std::to_string(parent) + "/task/" +
                                 std::to_string(parent) + "/children";
    if (FILE* file = fopen(children.c_str(), "r")) {
      int child = 0;
      while (fscanf(file, "%d", &child) == 1) kill(child, SIGTERM);
      fclose(file);
    }
  }
};
