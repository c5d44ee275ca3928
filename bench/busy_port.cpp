// SPDX-License-Identifier: MIT
// Naming the holder of a busy port on a machine full of descriptors: a crowd
// of processes (100 of 10,000 descriptors each by default, run as nobody when
// this runs as root), then the three ways a holder is looked for, timed:
//   the lock      the lock's taker from /proc/locks, as for every busy port
//                 whose holder took a lock;
//   walk, 200 ms  the walk for a holder whose lock names nobody alive, kept
//                 to the program's budget (it gives up here);
//   walk, whole   the same walk without a budget: what a busy-port message
//                 cost the window's thread before.
// Usage: bench-busy-port [processes] [descriptors-each]
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "descriptor_crowd.h"
#include "lock_holder.h"
#include "port_access.h"
#include "port_holders.h"

namespace {

using Clock = std::chrono::steady_clock;

double Timed(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Pty {
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    path = name;
    // flock(1) is exec'd below: it must not hold this pair too.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

}  // namespace

int main(int argc, char** argv) {
  const int processes = argc > 1 ? std::atoi(argv[1]) : 100;
  const int descriptors = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int asUser = geteuid() == 0 ? 65534 : -1;
  std::printf("crowd: %d processes x %d descriptors%s\n", processes, descriptors,
              asUser >= 0 ? ", as nobody" : "");
  DescriptorCrowd crowd(processes, descriptors, asUser);
  if (!crowd.Ready()) {
    std::fprintf(stderr, "the crowd could not open its descriptors (RLIMIT_NOFILE?)\n");
    return 1;
  }
  Pty locked;
  Pty orphaned;
  LockHolder holder(locked.path);
  OrphanedLock orphan(orphaned.path, "keeper");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // flock takes its lock

  std::string text;
  const double lock = Timed([&] { text = ExplainOpenFailure(locked.path, EWOULDBLOCK, {}).text; });
  std::printf("the lock       %9.1f ms  %s\n", lock, text.c_str());
  const double budget = Timed([&] {
    text = ExplainOpenFailure(orphaned.path, EWOULDBLOCK, std::chrono::milliseconds(200)).text;
  });
  std::printf("walk, 200 ms   %9.1f ms  %s\n", budget, text.c_str());
  PortHolders whole;
  const double all = Timed(
      [&] { whole = ProcessesWithOpen(orphaned.path, Clock::now() + std::chrono::hours(1)); });
  std::printf("walk, whole    %9.1f ms  %zu holder(s)%s\n", all, whole.names.size(),
              whole.names.empty() ? "" : (": " + whole.names.front()).c_str());
  return 0;
}
