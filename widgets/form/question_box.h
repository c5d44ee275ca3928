// SPDX-License-Identifier: MIT
// The Yes/No question the form asks before a clock setting or a factory
// reset. Its texts come from language files, which are outside input, so
// they are shown as plain text: never rendered as markup, never a link.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A question box with a question icon, Yes and No, and `defaultButton`
// (Yes or No) taken by Enter. The caller owns it.
QMessageBox* MakeQuestionBox(QWidget* owner, const QString& text, const QString& caption,
                             QMessageBox::StandardButton defaultButton);

// Shows the box modally; true when Yes was chosen.
bool AskQuestion(QWidget* owner, const QString& text, const QString& caption,
                 QMessageBox::StandardButton defaultButton);
