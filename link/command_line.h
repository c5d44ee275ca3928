// The program's arguments, read through one routine.
#pragma once

#include <cstddef>

// Stores the process's arguments (argv[0] is the program and is never matched).
void SetCommandLine(int argc, const char* const* argv);

// Key mode when `name` ends with '=': the first argument that begins with the
// name (ignoring case) gives the rest of that argument. Switch mode otherwise:
// the first argument equal to the name as a whole gives the name itself.
// Fills `result` (cut to resultSize - 1 characters, always terminated) and
// returns its length; 0 when absent or empty.
size_t GetCmdLineArg(const char* name, char* result, size_t resultSize);
