// SPDX-License-Identifier: MIT
// schedutil-sim: the controller simulator as a program. See --help.
#include <pthread.h>
#include <signal.h>

#include <cstdio>

#include "controller_sim.h"
#include "sim_command_line.h"

int main(int argc, char** argv) {
  sim::CommandLine commandLine;
  std::string error;
  if (!sim::ParseCommandLine(argc, argv, &commandLine, &error)) {
    std::fprintf(stderr, "schedutil-sim: %s\n(see --help)\n", error.c_str());
    return 2;
  }
  if (commandLine.help) {
    std::fputs(sim::UsageText().c_str(), stdout);
    return 0;
  }

  // Blocked before any thread starts, so every thread inherits the mask and
  // the signals reach only the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto controller = sim::ControllerSim::Start(commandLine.portDir, commandLine.com,
                                              std::move(commandLine.options), &error);
  if (!controller) {
    std::fprintf(stderr, "schedutil-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\nready\n", controller->DevicePath().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  controller.reset();  // removes the link and saves the records
  return 0;
}
