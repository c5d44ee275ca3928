// SPDX-License-Identifier: MIT
#include "question_box.h"

#include <memory>

// Builds a plain-text Yes/No box and, through AskQuestion, runs it modally and reduces the answer
// to a bool.
QMessageBox* MakeQuestionBox(QWidget* owner, const QString& text, const QString& caption,
                             QMessageBox::StandardButton defaultButton) {
  auto* box = new QMessageBox(QMessageBox::Question, caption, text,
                              QMessageBox::Yes | QMessageBox::No, owner);
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(defaultButton);
  box->setObjectName(QStringLiteral("questionBox"));
  return box;
}

bool AskQuestion(QWidget* owner, const QString& text, const QString& caption,
                 QMessageBox::StandardButton defaultButton) {
  // Deleted on return; left to its parent alone, each question would stay in memory as long as the
  // owner.
  const std::unique_ptr<QMessageBox> box(MakeQuestionBox(owner, text, caption, defaultButton));
  return box->exec() == QMessageBox::Yes;
}
