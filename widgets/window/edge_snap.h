// SPDX-License-Identifier: MIT
// The magnetic edge of the desktop work area for a window being moved.
#pragma once

#include <QPoint>
#include <QRect>

inline constexpr int kSnapDistance = 15;

// Where a window proposed at `proposed` (its whole frame) comes to rest: a
// window lying inside `workArea` and less than kSnapDistance pixels from an
// edge is pulled onto that edge; one on the edge, exactly at the distance or
// sticking out is left alone. A window near both the left and the right edge
// ends on the right one, and likewise on the bottom one. The work area's right
// and bottom edges are the first column and row outside it (x() + width(),
// y() + height()), as desktops report work areas; QRect::right() is one less.
QPoint SnapToWorkArea(const QRect& proposed, const QRect& workArea);
