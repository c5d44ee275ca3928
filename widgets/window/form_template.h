// SPDX-License-Identifier: MIT
// Forms laid out in dialog units: after a form from res/forms is set up, its
// geometry (written in dialog units) becomes pixels of the dialog font.
#pragma once

#include "dialog_units.h"

class QWidget;

// Converts `form` (its size) and every widget the template made inside it,
// at any depth (position and size), from dialog units to pixels: a panel
// template placed in a page template is converted with the page. A widget
// the template made has an object name; the unnamed parts and the "qt_"
// parts that Qt builds inside its own widgets keep their geometry. Each
// widget is converted once: a form converted already, by itself or as part
// of another, is left alone. A combo box's template height is its dropped
// list; it keeps its natural height.
void ApplyDialogUnits(QWidget* form, const DialogUnits& units);
