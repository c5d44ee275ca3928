// Why a serial device would not open, in words that say what to do about it.
// A Linux user meets two causes above all: the device belongs to a group
// they are not in (dialout, usually), and another program holds it (a modem
// manager, another terminal).
#pragma once

#include <string>
#include <vector>

// "PATH: strerror" ("PATH -> DEVICE: strerror" when PATH is a link to the
// device, as port-directory entries are), and for these errors more:
//   EACCES, EPERM        the device's group and mode, and the fix: join the
//                        group and log in again (a new group counts only
//                        from the next login);
//   EBUSY, EWOULDBLOCK   the programs holding it, where they can be found.
std::string DescribeOpenFailure(const std::string& path, int err);

// The errors above: what the user can mend, unlike a missing device.
bool IsAccessProblem(int err);

// The programs other than this one that have `path` open, as "name (pid N)",
// found through /proc; a process this user may not look into is missed.
std::vector<std::string> ProgramsHolding(const std::string& path);
