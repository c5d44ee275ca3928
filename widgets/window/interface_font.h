// SPDX-License-Identifier: MIT
// The interface font: the dialogs' face at 9 points, fixed pitch.
#pragma once

#include <QFont>
#include <QString>

inline constexpr int kUiFontPoints = 9;

// The character height in pixels of a 9-point font on a screen with `dpiY`
// pixels per logical inch, rounded half away from zero and negative, so that
// it measures the characters without their internal leading: 96 -> -12,
// 120 -> -15, 144 -> -18. Qt sizes a font in points by itself; this is for
// the places that need the height in pixels.
int UiFontPixelHeight(int dpiY);

// 9 points, bold or normal weight, upright, fixed pitch, face as given.
QFont CreateUiFont(bool bold, const QString& face);
