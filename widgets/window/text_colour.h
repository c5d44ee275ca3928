// SPDX-License-Identifier: MIT
// A static text's own colour: for the active and inactive window only, so a
// disabled text still greys out like every other.
#pragma once

#include <QColor>

class QLabel;

void SetTextColour(QLabel* label, QRgb colour);
