// SPDX-License-Identifier: MIT
// The question before an import writes: what it will change, one line per
// changed unit in words, in a list that scrolls, with Yes and No. No is the
// default: Enter must not overwrite a controller. The texts come from a
// language file and a settings file, so they are shown as plain text.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

bool AskImportPreview(QWidget* owner, const QString& question, const QString& caption,
                      const QStringList& changes);
