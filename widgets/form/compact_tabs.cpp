// SPDX-License-Identifier: MIT
#include "compact_tabs.h"

#include <QProxyStyle>
#include <QTabBar>
#include <QTabWidget>

namespace {

class CompactTabStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    return metric == PM_TabBarTabHSpace ? base / 2 : base;
  }
};

}  // namespace

void MakeTabsCompact(QTabWidget* tabs) {
  QTabBar* bar = tabs->tabBar();
  // No scroll arrows and no shortened labels: a tab that does not fit shows.
  tabs->setUsesScrollButtons(false);
  tabs->setElideMode(Qt::ElideNone);
  bar->setExpanding(false);
  auto* style = new CompactTabStyle;  // based on the application's style
  style->setParent(bar);              // the bar owns it; setStyle does not
  bar->setStyle(style);
}
