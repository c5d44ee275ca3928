// SPDX-License-Identifier: MIT
#include "text_colour.h"

#include <QLabel>

void SetTextColour(QLabel* label, QRgb colour) {
  // Changing a copy of the label's palette keeps its other roles and its disabled colours.
  QPalette palette = label->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::WindowText, QColor(colour));
  label->setPalette(palette);
}
