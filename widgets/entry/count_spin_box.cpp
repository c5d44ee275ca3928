// SPDX-License-Identifier: MIT
#include "count_spin_box.h"

#include <QLineEdit>

CountSpinBox::CountSpinBox(QWidget* parent) : QSpinBox(parent) {
  // The edit, not the spin box: a read-only spin box would not step.
  lineEdit()->setReadOnly(true);
}

void CountSpinBox::stepBy(int steps) {
  QSpinBox::stepBy(steps);
  emit stepped();
}
