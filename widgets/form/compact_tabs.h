// SPDX-License-Identifier: MIT
// The page selector's eleven tabs must stand in one row, whole, in every
// language: the style's own padding around each label is halved.
#pragma once

class QTabWidget;

void MakeTabsCompact(QTabWidget* tabs);
