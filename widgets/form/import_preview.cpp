// SPDX-License-Identifier: MIT
#include "import_preview.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a modal dialog on the stack, runs it, and returns true only when Yes was pressed; No,
// Escape and closing the dialog all give false. The widgets are children of the dialog and go with
// it when the function returns. The call blocks in a nested event loop, so timers and session
// signals are still handled while the question is open.
bool AskImportPreview(QWidget* owner, const QString& question, const QString& caption,
                      const QStringList& changes) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("importPreview"));
  dialog.setWindowTitle(caption);
  auto* layout = new QVBoxLayout(&dialog);

  auto* text = new QLabel(question, &dialog);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setAccessibleName(question);
  layout->addWidget(text);

  auto* list = new QPlainTextEdit(&dialog);
  list->setObjectName(QStringLiteral("importChanges"));
  list->setAccessibleName(caption);
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  list->setPlainText(changes.join(QLatin1Char('\n')));
  layout->addWidget(list);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, &dialog);
  QPushButton* no = buttons->button(QDialogButtonBox::No);
  QPushButton* yes = buttons->button(QDialogButtonBox::Yes);
  yes->setAccessibleName(yes->text());
  no->setAccessibleName(no->text());
  // An auto-default button becomes the default while it has the focus; without this, tabbing to
  // Yes would make Enter accept.
  yes->setAutoDefault(false);
  no->setDefault(true);
  no->setFocus();
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);

  // Wide enough for a line of a long send string, tall enough for a page.
  const QFontMetrics metrics(list->font());
  dialog.resize(metrics.horizontalAdvance(QLatin1Char('x')) * 100, metrics.lineSpacing() * 28);
  return dialog.exec() == QDialog::Accepted;
}
