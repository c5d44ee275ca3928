// SPDX-License-Identifier: MIT
// The view of the received-data monitor: one line per report, appended at
// the end and scrolled into sight. It keeps at most kMaxLines lines and drops
// the oldest, so a controller that reports all day cannot exhaust the
// memory, and an append costs the same when the view is full.
//
// User-interface thread only.
#pragma once

#include <QPlainTextEdit>

class ReceivedDataView : public QPlainTextEdit {
 public:
  static constexpr int kMaxLines = 10000;

  explicit ReceivedDataView(QWidget* parent = nullptr);

  // Appends `line` (without its line break) as the last line; an empty
  // line is a line too.
  void AppendLine(const QString& line);
  // Empties the view. Use it rather than clear(), which would leave the view
  // taking its next line for the second.
  void Clear();
  int lineCount() const { return empty_ ? 0 : blockCount(); }

 private:
  bool empty_ = true;
};
