// SPDX-License-Identifier: MIT
// The link target of a scripted command (send mode, backup mode, upload):
// "ip=HOST[:TCPPORT]" or "port=N" from the command line. "ip=" wins when
// both are given, as in the window.
#pragma once

#include <string>

#include "link_target.h"

struct ScriptTarget {
  enum class Kind {
    kAbsent,   // neither "ip=" nor "port=" is given
    kInvalid,  // the value names no server or no COM port; `problem` quotes it back
    kGiven,
  };
  Kind kind = Kind::kAbsent;
  LinkTarget target;
  std::string problem;
};

// "port=" takes what the window's connection list takes: "3", "COM3",
// "com03" (PortNumberOfTarget). Anything else, an empty value included, is
// refused before any port is opened. An empty "ip=" leaves the choice to
// "port=".
ScriptTarget ScriptTargetFromCommandLine();

// An argument as a message quotes it: at most 80 characters, control
// characters shown as '?', so that what was typed cannot move the terminal.
std::string QuotedArgument(const std::string& text);
