// SPDX-License-Identifier: MIT
#include "text_progress_bar.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>

#include <algorithm>
#include <climits>
#include <limits>

#include "percent_text.h"
#include "text_progress_bar_accessible.h"

namespace {

// Truncates toward zero. A value outside int's range, or no number at all,
// becomes INT_MIN, as the processor's own truncation gives it: an empty
// range then still gets one repaint from SetPos (which clears the old bar)
// and none after that.
int TruncateTowardZero(double value) {
  if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0))
    return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

TextProgressBar::TextProgressBar(QWidget* parent)
    : QWidget(parent),
      barColour_(palette().color(QPalette::Highlight)),
      backgroundColour_(palette().color(QPalette::Base)),
      textOverBackgroundColour_(palette().color(QPalette::Highlight)),
      textOverBarColour_(palette().color(QPalette::Base)) {
  InstallProgTextAccessible();
  setAccessibleName(QStringLiteral("firmware progress"));
}

int TextProgressBar::SetPos(int position) {
  const int previous = position_;
  text_.clear();
  position_ = position;
  const double fraction = Fraction();
  const int barWidth = TruncateTowardZero(fraction * width());
  // Once per uploaded block: most steps move the bar by less than a pixel.
  // At 0 % the text may just have changed from a status text to nothing.
  if (barWidth != drawnWidth_ || TruncateTowardZero(fraction * 100.0) == 0) {
    drawnWidth_ = barWidth;
    RequestRepaint();
  }
  AnnounceValue();
  return previous;
}

void TextProgressBar::SetRange(short minimum, short maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void TextProgressBar::GetRange(int& minimum, int& maximum) const {
  minimum = minimum_;
  maximum = maximum_;
}

void TextProgressBar::SetText(const QString& text) {
  text_ = text;
  RequestRepaint();
  AnnounceValue();
}

void TextProgressBar::SetWindowText(const QString& windowText) {
  windowText_ = windowText;
  RequestRepaint();
  AnnounceValue();
}

void TextProgressBar::SetTextFont(const QFont& font) {
  QFont normal(font);
  normal.setWeight(QFont::Normal);
  textFont_ = normal;
  updateGeometry();
  RequestRepaint();
}

QString TextProgressBar::DisplayedText() const {
  if (!(minimum_ < maximum_)) return {};
  if (!text_.isEmpty()) return text_;
  const int percent = TruncateTowardZero(Fraction() * 100.0);
  if (percent == 0) return {};
  return FormatPercentText(windowText_, percent);
}

QSize TextProgressBar::sizeHint() const {
  const QFontMetrics metrics(textFont_ ? *textFont_ : font());
  // The frame, a pixel of margin and the bar's own pixel on either side.
  return {metrics.horizontalAdvance(QLatin1Char('0')) * 30, metrics.height() + 6};
}

void TextProgressBar::paintEvent(QPaintEvent*) {
  // Nothing at all: whatever lies below shows through.
  if (!(minimum_ < maximum_)) return;
  const double fraction = Fraction();

  QPainter painter(this);
  if (textFont_) painter.setFont(*textFont_);
  const QPalette& colours = palette();
  const int w = width(), h = height();
  painter.fillRect(rect(), colours.color(QPalette::Base));
  // Sunken: shadow above and to the left, light below and to the right.
  const QColor shadow = colours.color(QPalette::Dark);
  const QColor light = colours.color(QPalette::Midlight);
  painter.fillRect(0, 0, w - 1, 1, shadow);
  painter.fillRect(0, 0, 1, h - 1, shadow);
  painter.fillRect(w - 1, 0, 1, h, light);
  painter.fillRect(0, h - 1, w, 1, light);

  const QRect inner = rect().adjusted(2, 2, -2, -2);
  if (inner.isEmpty()) return;
  // A position outside the range stops the bar at the inner rectangle's
  // edge rather than painting over the frame.
  const double filled =
      std::clamp(inner.width() * fraction, 0.0, static_cast<double>(inner.width()));
  const int barEnd = inner.left() + static_cast<int>(filled);
  const QRect bar(inner.left(), inner.top(), barEnd - inner.left(), inner.height());
  const QRect rest(barEnd, inner.top(), inner.left() + inner.width() - barEnd, inner.height());
  painter.fillRect(bar, barColour_);
  painter.fillRect(rest, backgroundColour_);

  const QString text = DisplayedText();
  if (text.isEmpty()) return;
  // Both halves are drawn into the same rectangle, so the text stays put and
  // changes colour exactly at the bar's end.
  constexpr int kFlags = Qt::AlignCenter | Qt::TextSingleLine;
  painter.setClipRect(bar);
  painter.setPen(textOverBarColour_);
  painter.drawText(inner, kFlags, text);
  painter.setClipRect(rest);
  painter.setPen(textOverBackgroundColour_);
  painter.drawText(inner, kFlags, text);
}

void TextProgressBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  drawnWidth_ = -1;
}

double TextProgressBar::Fraction() const {
  if (maximum_ == minimum_) return std::numeric_limits<double>::quiet_NaN();
  return (static_cast<double>(position_) - minimum_) / (static_cast<double>(maximum_) - minimum_);
}

void TextProgressBar::RequestRepaint() {
  ++repaintRequests_;
  update();
}

void TextProgressBar::AnnounceValue() {
  if (!QAccessible::isActive()) return;
  QAccessibleValueChangeEvent event(this, position_);
  QAccessible::updateAccessibility(&event);
}
