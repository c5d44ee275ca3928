// SPDX-License-Identifier: MIT
// The send count's spin box: digits in a read-only edit that only the
// arrows, the arrow and page keys and the wheel change. stepped() comes from
// those user steps only; valueChanged() also fires when the owner sets the
// value, so an owner that writes user changes listens to stepped().
// GUI thread only.
#pragma once

#include <QSpinBox>

class CountSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  explicit CountSpinBox(QWidget* parent = nullptr);

  void stepBy(int steps) override;

 signals:
  void stepped();
};
