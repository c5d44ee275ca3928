// SPDX-License-Identifier: MIT
#include "edge_snap.h"

// Snaps each axis on its own, the left and top edges before the right and bottom ones.
QPoint SnapToWorkArea(const QRect& proposed, const QRect& workArea) {
  const int left = workArea.x();
  const int top = workArea.y();
  const int right = workArea.x() + workArea.width();
  const int bottom = workArea.y() + workArea.height();
  int x = proposed.x();
  int y = proposed.y();

  if (left < x && x < left + kSnapDistance) x = left;
  if (top < y && y < top + kSnapDistance) y = top;
  // Uses x after the left pull: in a work area from 0 to 100, a window 90 wide at 5 goes to 0,
  // then 10.
  const int windowRight = x + proposed.width();
  if (windowRight < right && windowRight > right - kSnapDistance) x = right - proposed.width();
  const int windowBottom = y + proposed.height();
  if (windowBottom < bottom && windowBottom > bottom - kSnapDistance)
    y = bottom - proposed.height();
  return {x, y};
}
