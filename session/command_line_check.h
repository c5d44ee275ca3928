// SPDX-License-Identifier: MIT
// What the command line asks for, read before anything runs: one scripted
// form (send=, export=, import=, upload=) with its target, or the window.
// What is wrong is said in words that quote the argument back, before any
// port is opened or any file is read.
#pragma once

#include <string>
#include <vector>

enum class ScriptedForm { kWindow, kSend, kExport, kImport, kUpload };

struct CommandLineCheck {
  enum class Verdict {
    kRun,                  // run `form`
    kUnknownOrIncomplete,  // an argument no form takes, a form without its value or
                           // its target, or a target that names nothing
    kGivenTogether,        // two forms at once
  };
  Verdict verdict = Verdict::kRun;
  ScriptedForm form = ScriptedForm::kWindow;
  // One line each for standard error, without the program's name.
  std::vector<std::string> problems;
};

// Checks the stored command line. Every KEY=VALUE argument must be one of
// port=, ip=, send=, export=, import= and upload= (any case). Where no
// window will start (a scripted form is given, or `windowPossible` is
// false) every other argument must be "/debug"; where one will, they are
// left to the toolkit, whose options begin with '-'.
CommandLineCheck CheckCommandLine(bool windowPossible);
