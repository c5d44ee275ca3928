// SPDX-License-Identifier: MIT
// A progress bar that paints itself: a sunken frame, the bar in two colours
// and one line of text centred over it, drawn in the inverse colours where
// the bar covers it. The text is the override text of SetText when there is
// one, otherwise the percentage made from the window text (percent_text.h),
// empty while the percentage is 0.
//
// SetPos is called once per uploaded block, so it asks for a repaint only
// when the bar's width in pixels (measured on the whole widget) changes or
// the percentage is 0; repaintRequests() counts every repaint this class
// asks for. The range is kept in 16 bits as a progress control's is: a
// maximum that wrapped negative leaves an empty range, which paints nothing.
//
// The widget is its own window from construction, so there is no "not yet
// created" state in which SetPos would refuse the position.
// GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class TextProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit TextProgressBar(QWidget* parent = nullptr);

  // Stores the position (not clamped to the range) and clears the override
  // text. Returns the previous position.
  int SetPos(int position);
  int GetPos() const { return position_; }
  // Stores the range without repainting.
  void SetRange(short minimum, short maximum);
  void GetRange(int& minimum, int& maximum) const;
  // The override text, shown instead of the percentage until the next
  // SetPos; repaints.
  void SetText(const QString& text);
  // The format of the percentage text; repaints.
  void SetWindowText(const QString& windowText);
  QString GetWindowText() const { return windowText_; }
  // The text is drawn in a normal-weight copy of `font`; repaints. Until the
  // first call the widget's own font is used.
  void SetTextFont(const QFont& font);
  const std::optional<QFont>& textFont() const { return textFont_; }

  // The text as it is drawn now.
  QString DisplayedText() const;
  // How many repaints this widget has asked for since construction.
  int repaintRequests() const { return repaintRequests_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // (position - minimum) / (maximum - minimum); not finite for an empty
  // range whose ends are equal.
  double Fraction() const;
  void RequestRepaint();
  void AnnounceValue();

  std::optional<QFont> textFont_;
  int drawnWidth_ = -1;  // bar width of SetPos's last repaint decision; -1 after a resize
  int position_ = 0;
  int minimum_ = 0;
  int maximum_ = 100;
  QString text_;
  QString windowText_;
  // Read once, at construction.
  QColor barColour_;
  QColor backgroundColour_;
  QColor textOverBackgroundColour_;
  QColor textOverBarColour_;
  int repaintRequests_ = 0;
};
