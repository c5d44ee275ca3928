// SPDX-License-Identifier: MIT
// An up-down control that steps a real number kept only as the text of its
// own edit. Each step reads the text, adds or subtracts `step`, clamps at the
// limits (or wraps, with wrapping()) and writes the text back in a fixed
// format; the value stays on the step grid because the format has already
// cut the text to `decimals` digits. An integer position 0..positionCount
// mirrors the value, kept in 16 bits as an up-down control's position is.
//
// The edit is read-only, so only the arrows, the arrow and page keys and the
// wheel change the text; the spin box itself is not read-only, which would
// stop stepping. stepped() is emitted for those user steps only, never for
// SetValue or SyncPosition, so an owner can tell a user's change from its own.
//
// Numbers are written with snprintf and read with strtod, both of which
// follow LC_NUMERIC, so formatting and reading agree in any locale.
// GUI thread only.
#pragma once

#include <QAbstractSpinBox>

#include <string>

class NumberSpinBox : public QAbstractSpinBox {
  Q_OBJECT
  // What assistive technology reads and sets (its value interface asks for
  // these names); a value set this way is clamped and put on the step grid.
  Q_PROPERTY(double value READ GetValue WRITE SetLimitedValue NOTIFY valueChanged)
  Q_PROPERTY(double minimum MEMBER minimum)
  Q_PROPERTY(double maximum MEMBER maximum)

 public:
  explicit NumberSpinBox(QWidget* parent = nullptr);

  // Settings: assign them, then call ApplyLimits.
  double minimum = 0.0;
  double maximum = 100.0;
  double step = 1.0;
  int positionCount = 100;  // recomputed by ApplyLimits
  int decimals = -1;        // digits after the separator; -1: "%g"
  // A printf format for exactly one double that replaces FormatValue when
  // not empty. It is passed to snprintf as is: set it from code only.
  std::string format;
  bool trimZeros = true;  // drop trailing zeros and a trailing separator
  char decimalSeparator;  // the C library's decimal point at construction

  // positionCount from the limits and the step, the position range 0 to it,
  // and the position re-aligned with the text.
  void ApplyLimits();
  // The number in the edit's text; 0.0 when the text is not a number.
  double GetValue() const;
  // Writes the value as text; the position does not move.
  void SetValue(double value);
  // Writes the value, clamped to the limits and cut to the step grid, and
  // moves the position to it.
  void SetLimitedValue(double value);
  // Moves the position to match the value; the text does not change.
  void SyncPosition(double value);
  // The built-in formatting: "%g", or `decimals` fixed or exponent digits.
  std::string FormatValue(double value) const;

  // The integer position, as a signed 16-bit value.
  int position() const { return position_; }
  // The top of the position range that ApplyLimits set.
  int rangeMaximum() const { return rangeMaximum_; }

  void stepBy(int steps) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A user's step changed the text (arrows, keys or wheel).
  void stepped();
  // The text changed, whoever changed it: a step, SetValue, or assistive
  // technology through the value property or the edit's text.
  void valueChanged();

 protected:
  // Both directions always: the limits are handled while stepping.
  StepEnabled stepEnabled() const override;
  bool event(QEvent* event) override;

 private:
  // At construction and again when the widget is first polished (the moment
  // its window is made): the owner may have set step to 0 in between, which
  // leaves the limits as they are.
  void ApplyLimitsUnlessStepIsZero();
  double SteppedValue(int delta) const;
  void MovePosition(int delta);
  void SetPosition(int position);
  std::string Text(double value) const;

  short position_ = 0;
  int rangeMaximum_ = 0;
};
