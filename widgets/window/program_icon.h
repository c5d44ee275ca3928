// SPDX-License-Identifier: MIT
// The program's icon, compiled into the frame library in the sizes a desktop
// asks for (16 to 256 pixels).
#pragma once

#include <QIcon>

QIcon ProgramIcon();
