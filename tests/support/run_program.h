// SPDX-License-Identifier: MIT
// Runs the real program as a separate process, without display variables
// unless asked, with its standard error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProgramOutcome {
  int status = -1;  // exit status, or 128 + signal
  std::string errors;
  long peakResidentKb = 0;  // the most memory it held at once (wait4's ru_maxrss)
};

class ProgramRun {
 public:
  // Starts `executable` with `args`; `extraEnv` entries ("NAME=value") are
  // added to the environment after DISPLAY and WAYLAND_DISPLAY are removed.
  ProgramRun(const std::string& executable, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv = {});
  ~ProgramRun();
  bool Running();
  void Signal(int signal);
  // Waits for the end, at most `limit`; kills it if it is still running then.
  ProgramOutcome Finish(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  std::string errorsPath_;
  int status_ = -1;
  long peakResidentKb_ = 0;
};

ProgramOutcome RunProgram(const std::string& executable, const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnv = {});
