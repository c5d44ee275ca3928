// SPDX-License-Identifier: MIT
// The bar's percentage text: the window text with every "%d" standing for the
// percentage followed by a percent sign, read as a printf format would read
// it. Only "%d" and "%%" are conversions here; any other '%' is shown as it
// is, so a language file's stray "%s" can never reach a real printf. Every
// "%d" shows the same number.
#pragma once

#include <QString>

QString FormatPercentText(const QString& windowText, int percent);
