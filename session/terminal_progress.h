// SPDX-License-Identifier: MIT
// The scripted upload's progress bar on a terminal: one line, redrawn in
// place with a carriage return, as wide as the terminal allows.
#pragma once

#include <cstdint>
#include <string>

// "[#########...........]  45%  13824/30720 bytes" fitted into `columns`
// characters (the bar shrinks; below 10 bar cells only the figures remain).
// `done` above `total` counts as `total`; a `total` of 0 shows 0 %.
std::string ProgressBarLine(uint64_t done, uint64_t total, int columns);

// The width of the terminal on `fd`, or 80 when it cannot be asked.
int TerminalColumns(int fd);
