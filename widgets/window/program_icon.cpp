// SPDX-License-Identifier: MIT
#include "program_icon.h"

#include <QString>

QIcon ProgramIcon() {
  // The resource object sits in a static library; naming its initialiser here
  // is what makes the linker keep it.
  static const bool registered = [] {
    Q_INIT_RESOURCE(schedutil_icon);
    return true;
  }();
  (void)registered;

  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/schedutil_%1.png").arg(size), QSize(size, size));
  }
  return icon;
}
