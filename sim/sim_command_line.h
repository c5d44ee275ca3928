// SPDX-License-Identifier: MIT
// The command line of schedutil-sim.
#pragma once

#include <string>

#include "sim_options.h"

namespace sim {

struct CommandLine {
  std::string portDir;
  int com = 0;
  Options options;
  bool help = false;
};

// False with a one-line reason for anything it cannot use. The frame log goes
// to stderr unless --log names a file.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error);
std::string UsageText();

}  // namespace sim
