// SPDX-License-Identifier: MIT
#include "received_data_view.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

ReceivedDataView::ReceivedDataView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setMaximumBlockCount(kMaxLines);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setAccessibleDescription(QStringLiteral("received data"));
}

void ReceivedDataView::AppendLine(const QString& line) {
  // An empty view has one empty block already, which becomes the first line;
  // appendPlainText cannot tell an empty first line from none, so the block
  // is made here.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  if (!empty_) end.insertBlock();
  end.insertText(line);
  empty_ = false;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ReceivedDataView::Clear() {
  clear();
  empty_ = true;
}
