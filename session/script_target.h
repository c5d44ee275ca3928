// The link target of a scripted command (send mode, backup mode, upload):
// "ip=HOST[:TCPPORT]" or "port=N" from the command line. "ip=" wins when
// both are given, as in the window.
#pragma once

#include <string>

#include "link_target.h"

struct ScriptTarget {
  enum class Kind {
    kAbsent,   // neither "ip=" nor "port=" has a value
    kInvalid,  // "ip=" names no host and port; `problem` says what is wrong
    kGiven,
  };
  Kind kind = Kind::kAbsent;
  LinkTarget target;
  std::string problem;
};

// "port=" takes its leading decimal number; one that does not fit, or none,
// gives COM0, which names no device, so opening it fails as for a missing port.
ScriptTarget ScriptTargetFromCommandLine();
