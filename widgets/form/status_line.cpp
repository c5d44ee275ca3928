// SPDX-License-Identifier: MIT
#include "status_line.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace {
// Between the lines of a message of several, on the one line.
const QString kLineSeparator = QStringLiteral(" \u00B7 ");
}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  detailsButton_ = new QToolButton(this);
  detailsButton_->setObjectName(QStringLiteral("statusDetailsButton"));
  // Placed by this line itself, in pixels: the form's dialog units leave it alone.
  detailsButton_->setProperty("dialogUnitsApplied", true);
  detailsButton_->setText(QStringLiteral("\u2026"));
  detailsButton_->hide();
  connect(detailsButton_, &QToolButton::clicked, this, [this] { OpenDetails(); });
  // The caption is read when the box opens, so a later SetDetailsName still takes effect.
  // Replacing this function replaces the box for both the button and a click on the line.
  showDetails = [this](const QString& text) {
    QMessageBox box(QMessageBox::Information, detailsName_, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
  };
}

// The text is set first because Relayout measures text() to decide whether the button is needed.
void StatusLine::ShowMessage(const QString& text) {
  setText(text);
  Relayout();
}

void StatusLine::SetDetailsName(const QString& name) {
  detailsName_ = name;
  detailsButton_->setAccessibleName(name);
  detailsButton_->setToolTip(name);
}

QString StatusLine::OneLine() const {
  QString line = text();
  line.replace(QLatin1Char('\n'), kLineSeparator);
  return line;
}

int StatusLine::TextWidth(bool withButton) const {
  const int width = contentsRect().width() - 2 * margin();
  return withButton ? width - detailsButton_->width() : width;
}

QString StatusLine::ShownText() const {
  const QString line = OneLine();
  if (!shortened_) return line;
  // A line narrower than the button gives a negative width, which is raised to zero here.
  return fontMetrics().elidedText(line, Qt::ElideRight, std::max(TextWidth(true), 0));
}

void StatusLine::Relayout() {
  const int side = height();
  detailsButton_->setGeometry(width() - side, 0, side, side);
  shortened_ = fontMetrics().horizontalAdvance(OneLine()) > TextWidth(false);
  detailsButton_->setVisible(shortened_);
  // The whole message where the pointer rests, since the line holds only part.
  setToolTip(shortened_ ? text() : QString());
  setCursor(shortened_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

// A new size changes both the button's square and what fits, so a message can become shortened or
// whole again without new text.
void StatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Relayout();
}

// Draws the text itself instead of calling QLabel's painting, which would use the uncut text()
// with its line breaks.
void StatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = contentsRect().adjusted(margin(), 0, -margin(), 0);
  if (shortened_) area.setWidth(std::max(TextWidth(true), 0));
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, ShownText());
}

void StatusLine::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (shortened_ && event->button() == Qt::LeftButton) OpenDetails();
}

void StatusLine::OpenDetails() {
  if (showDetails) showDetails(text());
}
