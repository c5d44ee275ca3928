// SPDX-License-Identifier: MIT
#include "terminal_progress.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kMinimumBarCells = 10;
constexpr int kFallbackColumns = 80;
}  // namespace

std::string ProgressBarLine(uint64_t done, uint64_t total, int columns) {
  done = std::min(done, total);
  const int percent = total == 0 ? 0 : static_cast<int>(done * 100 / total);
  // The count is as wide as the total, so the line keeps its width as it grows.
  const int countWidth = std::snprintf(nullptr, 0, "%llu", static_cast<unsigned long long>(total));
  char figures[80];
  std::snprintf(figures, sizeof figures, "%3d%%  %*llu/%llu bytes", percent, countWidth,
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
  const std::string tail = figures;
  // "[" + cells + "]  " + figures; one column stays free so the cursor does
  // not wrap on terminals that wrap at the last column.
  const int cells = columns - 1 - static_cast<int>(tail.size()) - 4;
  if (cells < kMinimumBarCells) return tail;
  const int filled = total == 0 ? 0 : static_cast<int>(done * static_cast<uint64_t>(cells) / total);
  return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "]  " + tail;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kFallbackColumns;
  return size.ws_col;
}
