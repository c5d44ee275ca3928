// SPDX-License-Identifier: MIT
// The program's arguments, read through one routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Stores the process's arguments (argv[0] is the program and is never matched).
void SetCommandLine(int argc, const char* const* argv);

// Key mode when `name` ends with '=': the first argument that begins with the
// name (ignoring case) gives the rest of that argument. Switch mode otherwise:
// the first argument equal to the name as a whole gives the name itself.
// Fills `result` (cut to resultSize - 1 characters, always terminated) and
// returns its length; 0 when absent or empty.
size_t GetCmdLineArg(const char* name, char* result, size_t resultSize);

// Key mode only: whether some argument begins with `name`, its value empty
// or not.
bool CmdLineKeyGiven(const char* name);

// The stored arguments as given, argv[0] left out.
std::vector<std::string> CmdLineArguments();

// The leading decimal number of a text: optional sign, then digits; 0 when
// there are none. Sets *overflowed when it does not fit 32 signed bits; the
// low byte is right in any case.
int64_t LeadingDecimal(const char* text, bool* overflowed);

// The switch "/debug" (a whole argument, in any case) turns the trace on.
bool DebugSwitchGiven();
