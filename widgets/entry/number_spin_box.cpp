// SPDX-License-Identifier: MIT
#include "number_spin_box.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The position range of an up-down control tops out at the largest short.
constexpr int kMaxPositionCount = 32767;

// Steps that pass a limit by no more than this are floating-point noise and
// are left as computed.
double Tolerance(double beyond) { return std::max(std::fabs(beyond) * 1e-9, 1e-9); }

// `pattern` holds exactly one conversion, for a double.
std::string FormatOne(const char* pattern, double value) {
  const int length = std::snprintf(nullptr, 0, pattern, value);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, value);
  return text;
}

void TrimFraction(std::string& text, char separator) {
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == separator) text.pop_back();
}

}  // namespace

NumberSpinBox::NumberSpinBox(QWidget* parent)
    : QAbstractSpinBox(parent), decimalSeparator(*std::localeconv()->decimal_point) {
  lineEdit()->setReadOnly(true);
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] { emit valueChanged(); });
  ApplyLimitsUnlessStepIsZero();
}

void NumberSpinBox::ApplyLimits() {
  const double count = std::fabs((maximum - minimum) / step);
  // 0/0 (equal limits and no step) has no count at all.
  if (std::isnan(count))
    positionCount = 0;
  else if (count > kMaxPositionCount)
    positionCount = kMaxPositionCount;
  else
    positionCount = static_cast<int>(count);
  rangeMaximum_ = positionCount;
  SyncPosition(GetValue());
  // The limits' texts set the width.
  updateGeometry();
}

double NumberSpinBox::GetValue() const {
  const QByteArray text = lineEdit()->text().toUtf8();
  return std::strtod(text.constData(), nullptr);
}

void NumberSpinBox::SetValue(double value) {
  lineEdit()->setText(QString::fromStdString(Text(value)));
}

void NumberSpinBox::SetLimitedValue(double value) {
  if (!std::isfinite(value)) return;
  value = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
  if (step > 0) value = minimum + std::round((value - minimum) / step) * step;
  SetValue(value);
  SyncPosition(value);
}

void NumberSpinBox::SyncPosition(double value) {
  if (minimum == maximum) return;
  if (value < minimum) {
    SetPosition(0);
  } else if (value > maximum) {
    SetPosition(positionCount);
  } else {
    // Halves go up. A text that reads as "nan" (or a limit that is not a
    // number) has no place in the range: 0.
    const double place = (value - minimum) / (maximum - minimum) * positionCount + 0.5;
    SetPosition(std::isfinite(place) ? static_cast<int>(place) : 0);
  }
}

std::string NumberSpinBox::FormatValue(double value) const {
  if (decimals < 0) return FormatOne("%g", value);
  const bool exponent = FormatOne("%g", value).find('e') != std::string::npos;
  const std::string pattern = "%." + std::to_string(decimals) + (exponent ? "e" : "f");
  std::string text = FormatOne(pattern.c_str(), value);
  if (!trimZeros || text.find(decimalSeparator) == std::string::npos) return text;
  if (!exponent) {
    TrimFraction(text, decimalSeparator);
    return text;
  }
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  TrimFraction(mantissa, decimalSeparator);
  return mantissa + text.substr(e);
}

void NumberSpinBox::stepBy(int steps) {
  SetValue(SteppedValue(steps));
  MovePosition(steps);
  emit stepped();
}

QSize NumberSpinBox::sizeHint() const {
  ensurePolished();
  // Room for the wider limit as shown, and never less than a short number
  // such as the panel's "0.0"; a cursor's width besides.
  const QFontMetrics metrics(fontMetrics());
  int width = metrics.horizontalAdvance(QStringLiteral("000.0 "));
  for (double limit : {minimum, maximum}) {
    const QString text = QString::fromStdString(Text(limit)).left(18) + u' ';
    width = std::max(width, metrics.horizontalAdvance(text));
  }
  width += 2;
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  const QSize content(width, lineEdit()->sizeHint().height());
  return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

// A number cut off would mislead more than a layout that cannot shrink.
QSize NumberSpinBox::minimumSizeHint() const { return sizeHint(); }

QAbstractSpinBox::StepEnabled NumberSpinBox::stepEnabled() const {
  return StepUpEnabled | StepDownEnabled;
}

bool NumberSpinBox::event(QEvent* event) {
  if (event->type() == QEvent::Polish) ApplyLimitsUnlessStepIsZero();
  return QAbstractSpinBox::event(event);
}

void NumberSpinBox::ApplyLimitsUnlessStepIsZero() {
  if (step != 0.0) ApplyLimits();
}

double NumberSpinBox::SteppedValue(int delta) const {
  double next = GetValue() + delta * step;
  if (delta < 0) {
    if (minimum - next > Tolerance(std::max(next, minimum))) next = wrapping() ? maximum : minimum;
  } else {
    if (next - maximum > Tolerance(std::max(next, maximum))) next = wrapping() ? minimum : maximum;
  }
  return next;
}

// As an up-down control moves its own position after a step: by the step
// count, to the other end when it wraps, else held at the end.
void NumberSpinBox::MovePosition(int delta) {
  const long long next = static_cast<long long>(position_) + delta;
  if (next > rangeMaximum_)
    SetPosition(wrapping() ? 0 : rangeMaximum_);
  else if (next < 0)
    SetPosition(wrapping() ? rangeMaximum_ : 0);
  else
    SetPosition(static_cast<int>(next));
}

void NumberSpinBox::SetPosition(int position) {
  position_ = static_cast<short>(static_cast<std::uint16_t>(position));
}

std::string NumberSpinBox::Text(double value) const {
  return format.empty() ? FormatValue(value) : FormatOne(format.c_str(), value);
}
