// SPDX-License-Identifier: MIT
// The file dialog's name filter, from a language text.
#pragma once

#include <QString>

#include <string>

// The part of `languageText` before its last line break, as a filter of Qt's
// file dialog. "description|pattern|" pairs (patterns separated by ';')
// become "description (patterns)" entries; a text without '|' is taken as
// Qt's own form. Empty: every file.
QString FileDialogFilter(const std::string& languageText);
