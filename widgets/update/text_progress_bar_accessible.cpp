// SPDX-License-Identifier: MIT
#include "text_progress_bar_accessible.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <utility>

#include "text_progress_bar.h"

namespace {

// Lets Qt's accessibility layer read a TextProgressBar. The installed factory wraps a bar in this
// interface, which answers value text, position and range by asking the widget at each call, so it
// holds no copy that could go stale. Other text and interface requests fall to QAccessibleWidget.
class ProgTextAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgTextAccessible(TextProgressBar* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return bar()->DisplayedText();
    return QAccessibleWidget::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast must name the base: the value interface sits at another address than the object's
    // start, and a void pointer cannot be adjusted later.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return bar()->GetPos(); }
  // The position belongs to the upload, not to the user.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return Range().second; }
  QVariant minimumValue() const override { return Range().first; }
  QVariant minimumStepSize() const override { return 0; }

 private:
  TextProgressBar* bar() const { return static_cast<TextProgressBar*>(widget()); }
  std::pair<int, int> Range() const {
    std::pair<int, int> range;
    bar()->GetRange(range.first, range.second);
    return range;
  }
};

QAccessibleInterface* MakeProgTextAccessible(const QString& className, QObject* object) {
  // Null leaves the object to Qt's other factories. Qt also tries base class names, so a subclass
  // of the bar can still match here.
  if (className != QLatin1String(TextProgressBar::staticMetaObject.className())) return nullptr;
  if (auto* bar = qobject_cast<TextProgressBar*>(object)) return new ProgTextAccessible(bar);
  return nullptr;
}

}  // namespace

void InstallProgTextAccessible() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(MakeProgTextAccessible);
}
