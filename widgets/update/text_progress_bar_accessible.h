// SPDX-License-Identifier: MIT
// What assistive technology sees of a TextProgressBar: a progress bar whose
// value is the position within the range and whose value text is the text
// the bar shows. Installed once, the first time a bar is made.
// GUI thread only.
#pragma once

void InstallProgTextAccessible();
