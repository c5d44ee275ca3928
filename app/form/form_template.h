// Forms laid out in dialog units: after a form from res/forms is set up, its
// geometry (written in dialog units) becomes pixels of the dialog font.
#pragma once

#include "dialog_units.h"

class QWidget;

// Converts `form` (its size) and each direct child (position and size) from
// dialog units to pixels. A combo box's template height is its dropped list;
// it keeps its natural height.
void ApplyDialogUnits(QWidget* form, const DialogUnits& units);
