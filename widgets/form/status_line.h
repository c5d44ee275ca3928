// SPDX-License-Identifier: MIT
// The main form's status line: one line that never cuts a message silently.
// A message too long for the line shows as much as fits, ending in "…", and
// a details button at the line's end (or a click on the line) opens the
// whole message, which the tooltip holds as well. A message of several lines
// shows them one after the other on the line, parted by " · ". text() is
// always the whole message, as given.
//
// User-interface thread only.
#pragma once

#include <QLabel>
#include <QString>

#include <functional>

class QToolButton;

class StatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);

  // Sets the message; use this rather than setText, which knows nothing of
  // the details.
  void ShowMessage(const QString& text);
  // What the line shows does not hold the whole message.
  bool Shortened() const { return shortened_; }
  // The line as it is drawn: the message on one line, cut to the width.
  QString ShownText() const;
  // The details button's name for screen readers, and the details box's
  // caption (a language text).
  void SetDetailsName(const QString& name);

  // Shows the whole message; tests answer through it. By default a message
  // box whose text can be selected and copied.
  std::function<void(const QString& text)> showDetails;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString OneLine() const;
  // Width for the text: all of it, less the details button's room when shown.
  int TextWidth(bool withButton) const;
  void Relayout();
  void OpenDetails();

  QToolButton* detailsButton_ = nullptr;
  QString detailsName_;
  bool shortened_ = false;
};
